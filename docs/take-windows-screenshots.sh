#!/usr/bin/env bash
# Takes pictures of the Windows program's two dialogs under Wine on a private
# virtual X server, from one run of the shell preview (the real dialogs and
# window operations, a small run with the real pauses, no graphics test: its
# display score reads 0). Run by hand after scripts/build-windows.
#   docs/take-windows-screenshots.sh [path/to/quickbench_shell_preview.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build-windows/tests/win32/quickbench_shell_preview.exe}")

# A private X server, then a Wine prefix of its own with the test settings.
if [ -z "${QUICKBENCH_SCREENSHOT_DISPLAY:-}" ]; then
    exec env QUICKBENCH_SCREENSHOT_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
        "$here/../tests/wine/wine-run.sh" "$0" "$program"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
wine "$program" &

window() {  # window TITLE: waits for it, prints its id
    local id=""
    for _ in $(seq 120); do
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
shoot "$main" windows-idle
# A real click on the start button's centre.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 2 / 5)) click 1
sleep 3
shoot "$main" windows-running
results=$(window "测试结果")
sleep 1
shoot "$results" windows-results
