# Sourced by the screenshot scripts, one for each build: the program's windows
# found by their titles on a private virtual X server, a real click on the
# start button, and the pictures saved beside this file.

docs_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
main_title="澜奇电脑快速评测工具 v1.0"
graphics_title="澜奇显示测试"
results_title="测试结果"
# xdotool matches titles in the locale's character set, and Wine hands X its
# titles in it: UTF-8, whatever the caller's locale.
export LC_ALL=C.UTF-8

# program_at PATH HOW-TO-BUILD: prints the program's full path, or says how to
# build it and ends the script.
program_at() {
    [ -f "$1" ] || { echo "no program at $1: build it first ($2)" >&2; exit 2; }
    realpath "$1"
}

# on_private_display COMMAND...: runs COMMAND (the calling script again, or a
# launcher with it) on a virtual X server of its own, unless already there.
on_private_display() {
    [ -z "${QUICKBENCH_SCREENSHOT_DISPLAY:-}" ] || return 0
    exec env QUICKBENCH_SCREENSHOT_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"
}

# start_program COMMAND...: starts the program in a temporary directory of its
# own; both go when the script ends.
start_program() {
    work=$(mktemp -d)
    program_pid=""
    trap '[ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
    (cd "$work" && exec "$@" 2>/dev/null) &
    program_pid=$!
}

# window TITLE: waits for it while the program runs, prints its id. A whole
# run on a busy machine can take many minutes to reach a window: twenty at most.
window() {
    local id=""
    for _ in $(seq 2400); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$id" ] && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$id" ] || { echo "no window '$1'" >&2; exit 1; }
    echo "$id"
}

shoot() {  # shoot WINDOW-ID NAME
    import -window "$1" "$docs_dir/$2.png"
    echo "docs/$2.png"
}

# A real click two fifths down the main window, on the start button in both
# builds (under Wine the window has its caption on top).
press_start() {  # press_start WINDOW-ID
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 2 / 5)) click 1
}

# The four windows of one whole run that has just been started, as
# docs/PREFIXidle.png, PREFIXrunning.png, PREFIXgraphics.png, PREFIXresults.png.
take_pictures() {  # take_pictures PREFIX
    local main graphics results
    main=$(window "$main_title")
    sleep 1
    shoot "$main" "${1}idle"
    press_start "$main"
    sleep 4
    shoot "$main" "${1}running"
    graphics=$(window "$graphics_title")
    sleep 10
    shoot "$graphics" "${1}graphics"
    results=$(window "$results_title")
    sleep 1
    shoot "$results" "${1}results"
}
