#!/usr/bin/env bash
# The html verb's page in headless Chromium, offline: loaded from its file
# with every network path closed and logged, screenshot, and the rendered
# document read back. It must show the tables and the charts, and nothing
# may have left the page.
#   page_test.sh FIXTURES PROGRAM
set -euo pipefail
fixtures=$1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "page_test: $*" >&2; exit 1; }

"$program" html "$fixtures/office-a.json" "$fixtures/office-b.json" \
    "$fixtures/office-a-series.json" -o "$scratch/page.html"

# A proxy that is not there and a resolver that knows no name: a fetch would
# fail, and the network log would still hold it.
browse() {  # browse PAGE NAME [CHROMIUM FLAGS...]
    local page=$1 name=$2
    shift 2
    timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
        --user-data-dir="$scratch/profile-$name" --disable-background-networking \
        --disable-component-update --disable-sync --disable-extensions \
        --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' \
        --log-net-log="$scratch/net-$name.json" --window-size=1200,2600 --hide-scrollbars \
        "$@" "file://$page" 2> "$scratch/chromium-$name.log"
}
# The URLs of the requests a page made: those keyed to the file:// site. The
# browser's own (updates, time) are keyed to other sites and not counted.
page_requests() {  # page_requests NAME
    grep '"network_isolation_key":"file://' "$scratch/net-$1.json" | grep -o '"url":"[^"]*"' |
        sort -u || true
}

# The check must see a request when there is one.
echo '<p><img src="http://example.invalid/x.png">' > "$scratch/fetching.html"
browse "$scratch/fetching.html" fetching --dump-dom > /dev/null ||
    { cat "$scratch/chromium-fetching.log" >&2; fail "chromium could not read a page"; }
[ "$(page_requests fetching)" = '"url":"http://example.invalid/x.png"' ] ||
    fail "the network log does not show a page's request: $(page_requests fetching)"

browse "$scratch/page.html" shot --screenshot="$scratch/shot.png" > /dev/null ||
    { cat "$scratch/chromium-shot.log" >&2; fail "chromium could not take the screenshot"; }
browse "$scratch/page.html" dom --dump-dom > "$scratch/dom.html" ||
    { cat "$scratch/chromium-dom.log" >&2; fail "chromium could not read the page"; }

count() { grep -o -- "$1" "$scratch/dom.html" | wc -l; }
[ "$(count '<table class="machines"')" -eq 1 ] || fail "no table of the machines"
[ "$(count '<table class="comparison"')" -eq 1 ] || fail "no comparison table"
[ "$(count '<svg')" -eq 7 ] || fail "$(count '<svg') charts, not 7"
[ "$(count '<rect')" -ge 8 ] || fail "$(count '<rect') bars"
[ "$(count 'lab PC 3 (01234567)')" -eq 2 ] || fail "the label and short id not in both tables"
[ "$(count '<polyline')" -eq 4 ] || fail "$(count '<polyline') frame-rate lines, not 4"

# Not blank: many colours, and the bars' own among them (the base's, the
# faster CPU's and the slower disk's), in more than a few pixels each.
colours=$(convert "$scratch/shot.png" -format '%k' info:)
[ "$colours" -ge 50 ] || fail "the screenshot has $colours colours: blank?"
pixels_of() {  # pixels_of COLOUR
    convert "$scratch/shot.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:round(mean*w*h)]' info:
}
for colour in '#3b6ea8' '#2e9e4f' '#d0453b'; do
    [ "$(pixels_of "$colour")" -ge 500 ] || fail "too few pixels of $colour: charts not drawn"
done

for name in shot dom; do
    [ -z "$(page_requests $name)" ] || fail "requests left the page: $(page_requests $name)"
done
echo "page_test: tables, 7 charts and $colours colours; no request left the page"
