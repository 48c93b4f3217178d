# Headless Chromium for the page tests, with every network path but
# loopback closed and logged: a proxy that is not there and a resolver
# that knows no name, so that a fetch fails and the network log still holds
# it. The browser's own calls home are off; the one a form would make of its
# own accord (autofill) is keyed to the page, and is turned off too. Sourced;
# the caller sets `scratch`.

# browse TARGET NAME [CHROMIUM FLAGS...]: its log in $scratch/chromium-NAME.log,
# its network log in $scratch/net-NAME.json.
browse() {
    local target=$1 name=$2
    shift 2
    timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
        --user-data-dir="$scratch/profile-$name" --disable-background-networking \
        --disable-component-update --disable-sync --disable-extensions \
        --disable-features=AutofillServerCommunication \
        --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' \
        --log-net-log="$scratch/net-$name.json" --window-size=1200,2600 --hide-scrollbars \
        "$@" "$target" 2> "$scratch/chromium-$name.log"
}

# page_requests NAME SITE: the URLs of the requests a page made, those keyed
# to its site (file://, http://127.0.0.1). The browser's own (updates,
# time) are keyed to other sites and not counted.
page_requests() {
    grep "\"network_isolation_key\":\"$2" "$scratch/net-$1.json" | grep -o '"url":"[^"]*"' |
        sort -u || true
}
