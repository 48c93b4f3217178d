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

source "$(dirname "$0")/../support/chromium.sh"

# The check must see a request when there is one.
echo '<p><img src="http://example.invalid/x.png">' > "$scratch/fetching.html"
browse "file://$scratch/fetching.html" fetching --dump-dom > /dev/null ||
    { cat "$scratch/chromium-fetching.log" >&2; fail "chromium could not read a page"; }
[ "$(page_requests fetching file://)" = '"url":"http://example.invalid/x.png"' ] ||
    fail "the network log does not show a page's request: $(page_requests fetching file://)"

browse "file://$scratch/page.html" shot --screenshot="$scratch/shot.png" > /dev/null ||
    { cat "$scratch/chromium-shot.log" >&2; fail "chromium could not take the screenshot"; }
browse "file://$scratch/page.html" dom --dump-dom > "$scratch/dom.html" ||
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
    [ -z "$(page_requests $name file://)" ] ||
        fail "requests left the page: $(page_requests $name file://)"
done
echo "page_test: tables, 7 charts and $colours colours; no request left the page"
