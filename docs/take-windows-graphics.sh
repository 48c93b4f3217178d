#!/usr/bin/env bash
# Takes docs/windows-graphics.png: the whole screen halfway through the
# graphics test of one real run of the Windows program under Wine, on a
# private virtual X server, started by a real click on the start button. Run
# by hand after scripts/build-windows: about two minutes, and the disk test
# wants 1000 MiB free below TMPDIR.
#   docs/take-windows-graphics.sh [path/to/quickbench.exe [results.png]]
# With a second argument the results window is saved there too: its display
# score is the run's frames per second times 1000.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build-windows/app/quickbench.exe}")
results_picture=${2:+$(realpath -m "$2")}

# A private X server, then a Wine prefix of its own with the test settings.
if [ -z "${QUICKBENCH_SCREENSHOT_DISPLAY:-}" ]; then
    exec env QUICKBENCH_SCREENSHOT_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
        "$here/../tests/wine/wine-run.sh" "$0" "$program" ${results_picture:+"$results_picture"}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
wine "$program" &

window() {  # window TITLE: waits for it, prints its id
    local id=""
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$id" ] && break
        sleep 0.5
    done
    [ -n "$id" ] || { echo "no window '$1'" >&2; exit 1; }
    echo "$id"
}

main=$(window "澜奇电脑快速评测工具 v1.0")
sleep 1
# A real click on the start button's centre.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 2 / 5)) click 1
window "澜奇显示测试" >/dev/null
sleep 15
import -window root "$here/windows-graphics.png"
echo "docs/windows-graphics.png"
results=$(window "测试结果")
sleep 1
if [ -n "$results_picture" ]; then
    import -window "$results" "$results_picture"
    echo "$results_picture"
fi
