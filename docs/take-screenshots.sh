#!/usr/bin/env bash
# Takes the README's pictures of the four windows from one real run of the
# program on a private virtual X server. Run by hand: about three minutes.
#   docs/take-screenshots.sh [path/to/quickbench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/app/quickbench}")

if [ -z "${QUICKBENCH_SCREENSHOT_DISPLAY:-}" ]; then
    exec env QUICKBENCH_SCREENSHOT_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$program"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
"$program" 2>/dev/null &
pid=$!

window() {  # window TITLE: waits for it, prints its id
    local id=""
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$id" ] && break
        sleep 0.5
    done
    [ -n "$id" ] || { echo "no window '$1'" >&2; exit 1; }
    echo "$id"
}
shoot() {  # shoot WINDOW-ID NAME
    import -window "$1" "$here/$2.png"
    echo "docs/$2.png"
}

main=$(window "澜奇电脑快速评测工具 v1.0")
sleep 1
shoot "$main" idle
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 30)) click 1
sleep 4
shoot "$main" running
graphics=$(window "澜奇显示测试")
sleep 10
shoot "$graphics" graphics
results=$(window "测试结果")
sleep 1
shoot "$results" results
