#!/usr/bin/env bash
# Whole runs of the real quickbench.exe under Wine, driven from outside with
# real X clicks and read through window_watch in the same prefix. Run under
# xvfb-run and wine-run.sh (which sets WINEPREFIX):
#
#   run_test.sh whole|failure QUICKBENCH.EXE WINDOW_WATCH.EXE SCRATCH_DIRECTORY
#
# whole:   two whole runs with every status text, the scores checked against
#          the shown times and frame rate, the hidden test directory; then a
#          third run closed from outside, which must end the process at once.
# failure: a leftover test directory with a foreign file fails the run with
#          one message box; the file survives.
# With QUICKBENCH_SHOTS naming a directory, the whole test also leaves the
# graphics and results windows' pictures there.
set -euo pipefail
# Wine gives X its window titles in the locale's character set, and xdotool
# matches them there: both must be UTF-8, whatever the caller's locale (a bare
# system sets none).
export LC_ALL=C.UTF-8

mode=$1 program=$2 watch=$3 scratch=$4
main_title="澜奇电脑快速评测工具 v1.0"
results_title="测试结果"
graphics_title="澜奇显示测试"

fail() {
    echo "FAIL: $*" >&2
    echo "--- what window_watch saw:" >&2
    cat "$log" >&2
    exit 1
}

# Under the build tree, not a tmpfs: the hidden attribute needs extended
# attributes.
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/run.XXXXXX")
log=$work/watch.log
watcher="" program_pid="" shooter=""
cleanup() {
    [ -z "$shooter" ] || kill "$shooter" 2>/dev/null || true
    [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
windows_path() { echo "Z:${1//\//\\}"; }

mkdir "$work/cwd"
cd "$work/cwd"
if [ "$mode" = failure ]; then
    mkdir redovidide
    echo "someone else's file" >redovidide/notes.txt
fi
wine "$watch" watch 1500 "$(windows_path "$work/cwd/redovidide")" \
    "$(windows_path "$work/cwd/redovidide/test.dat")" >"$log" &
watcher=$!
wine "$program" &
program_pid=$!

# The watcher's lines without their time stamps, after line FROM.
seen() { tail -n "+$((${1:-0} + 1))" "$log" | cut -d' ' -f2-; }
mark() { wc -l <"$log" | tr -d ' '; }
# wait_for SECONDS FROM PATTERN: until a line after FROM matches.
wait_for() {
    local deadline=$((SECONDS + $1))
    until seen "$2" | grep -qE -- "$3"; do
        [ $SECONDS -lt $deadline ] || fail "waited $1 s for: $3"
        sleep 0.2
    done
}
latest() { seen 0 | grep -E "^$1\|" | tail -n 1; }
idle_look() {  # the button shown and usable, the status line hidden
    wait_for 30 0 "^button"
    local deadline=$((SECONDS + 20))
    until latest button | grep -q '^button|1|1|' && latest status | grep -q '^status|0|'; do
        [ $SECONDS -lt $deadline ] || fail "no idle look: $(latest button) $(latest status)"
        sleep 0.2
    done
}
# A real X click at the button's centre, from its screen rectangle.
press_start() {
    local l t r b
    IFS='|' read -r _ _ _ l t r b <<<"$(latest button)"
    xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
}
close_window() { wine "$watch" close "$1" || fail "no window '$1' to close"; }
# expect_ended SECONDS WHEN: the program ends within SECONDS with exit code 0.
expect_ended() {
    local deadline=$((SECONDS + $1)) status=0
    while kill -0 "$program_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the process goes on $1 s $2"
        sleep 0.1
    done
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "exit code $status $2"
}

wait_for 120 0 "^window\|$main_title\|"
xdotool search --name "^$main_title\$" >/dev/null || fail "no X window titled '$main_title'"
idle_look

if [ "$mode" = failure ]; then
    from=$(mark)
    press_start
    wait_for 900 "$from" "^window\|信息\|"
    box=$(seen "$from" | grep -E "^window\|信息\|")
    [ "$box" = "window|信息|$(echo "$box" | cut -d'|' -f3,4)|$main_title|程序错误,无法测试!" ] ||
        fail "not the expected message box: $box"
    close_window 信息
    expect_ended 30 "after the message box"
    [ "$(seen "$from" | grep -cE '^window\|')" -eq 1 ] ||
        fail "more than the one message box: $(seen "$from" | grep -E '^window\|')"
    [ "$(cat redovidide/notes.txt)" = "someone else's file" ] || fail "the foreign file changed"
    [ "$(ls -A redovidide)" = notes.txt ] || fail "the test directory holds: $(ls -A redovidide)"
    echo "failure path: one box, exit code 0, the foreign file untouched"
    exit 0
fi

# elapsed_score MS: the score of an elapsed time, as the results window shows it.
elapsed_score() { awk -v s="$1" 'BEGIN { printf "%f", (86400000 - s % 4294967296) / 10000.0 }'; }

# One whole run from the start button to the results window, checked, and
# the results window closed again.
whole_run() {  # whole_run NUMBER
    local from statuses times=() fps="" frames=() i text
    from=$(mark)
    press_start
    wait_for 900 "$from" '^fields\|[^|]+\|[^|]+\|[^|]+\|[^|]+\|[^|]+$'
    # The line may be shown a moment before its first text replaces the
    # last run's.
    mapfile -t statuses < <(seen "$from" | grep -E '^status\|1\|' | cut -d'|' -f3- |
        sed -n '/^正在测试CPU性能......$/,$p')
    local expected=("正在测试CPU性能......" "正在进行内存块写入测试......" "正在进行内存块读出测试......"
        "正在进行内存块随机写测试......" "正在进行内存块随机读测试......" "正在进行硬盘写测试......"
        "正在进行硬盘读测试......")
    i=0
    for text in "${expected[@]}"; do
        [ "${statuses[i]:-}" = "$text" ] || fail "run $1: status $i is '${statuses[i]:-}', not '$text'"
        [[ ${statuses[i + 1]:-} =~ ^用时:([0-9]+)$ ]] || fail "run $1: no time after '$text'"
        times+=("${BASH_REMATCH[1]}")
        i=$((i + 2))
    done
    [ "${statuses[i]:-}" = '正在进行独显\集显测试......' ] || fail "run $1: no graphics test announced"
    i=$((i + 1))
    while [[ ${statuses[i]:-} =~ ^([0-9]+)FPS$ ]]; do
        frames+=("${BASH_REMATCH[1]}")
        i=$((i + 1))
    done
    [[ ${statuses[i]:-} =~ ^速度:([0-9]+)$ ]] || fail "run $1: status $i is '${statuses[i]:-}', not the speed"
    fps=${BASH_REMATCH[1]}
    [ $((i + 1)) -eq ${#statuses[@]} ] || fail "run $1: more status texts: ${statuses[*]:i+1}"
    [ ${#frames[@]} -ge 1 ] || fail "run $1: no frame rate shown"
    # Only changes are seen, so equal neighbours merge: the average lies
    # within the per-second figures.
    local low high
    low=$(printf '%s\n' "${frames[@]}" | sort -n | head -n 1)
    high=$(printf '%s\n' "${frames[@]}" | sort -n | tail -n 1)
    [ "$fps" -ge "$low" ] && [ "$fps" -le "$high" ] ||
        fail "run $1: speed $fps outside the per-second figures $low..$high"

    seen "$from" | grep -qE "^window\|$graphics_title\|800\|600\|" ||
        fail "run $1: no graphics window with an 800x600 client area"
    seen "$from" | grep -qE "^gone\|$graphics_title$" || fail "run $1: the graphics window stayed"

    local cpu memory disk display total
    cpu=$(elapsed_score "${times[0]}")
    memory=$(elapsed_score $((times[1] + times[2] + times[3] + times[4])))
    disk=$(elapsed_score $((times[5] + times[6])))
    display=$(awk -v f="$fps" 'BEGIN { printf "%f", f * 1000.0 }')
    total=$(awk -v m="$memory" -v c="$cpu" -v d="$disk" -v g="$display" \
        'BEGIN { printf "%f", (m * 10.0 + c * 10.0 + d * 10.0 + g * 10.0) * 0.25 }')
    [ "$(latest fields)" = "fields|$cpu|$memory|$disk|$display|$total" ] ||
        fail "run $1: fields $(latest fields), expected $cpu|$memory|$disk|$display|$total from times ${times[*]} and speed $fps"

    # The test directory and file are hidden whenever they are there, and gone.
    local dir_attrs file_attrs a
    dir_attrs=$(seen "$from" | grep -E '^attr\|.*redovidide\|' | cut -d'|' -f3)
    file_attrs=$(seen "$from" | grep -E '^attr\|.*test\.dat\|' | cut -d'|' -f3)
    echo "$dir_attrs" | grep -q '^0x' || fail "run $1: the test directory never seen"
    echo "$file_attrs" | grep -q '^0x' || fail "run $1: the test file never seen"
    for a in $file_attrs; do
        [ "$a" = missing ] || (((a & 0x2) != 0)) || fail "run $1: test.dat seen with attributes $a"
    done
    for a in $dir_attrs; do
        [ "$a" = missing ] || (((a & 0x12) == 0x12)) || fail "run $1: redovidide seen with attributes $a"
    done
    [ "$(echo "$dir_attrs" | tail -n 1)" = missing ] || fail "run $1: the test directory stayed"
    [ ! -e redovidide ] || fail "run $1: redovidide left on disk"

    if [ -n "${QUICKBENCH_SHOTS:-}" ] && [ "$1" -eq 1 ]; then
        import -window "$(xdotool search --name "^$results_title\$" | tail -n 1)" \
            "$QUICKBENCH_SHOTS/windows-results.png"
    fi
    echo "run $1: times ${times[*]} ms, ${fps} FPS, fields $cpu $memory $disk $display $total"
    from=$(mark)
    close_window "$results_title"
    wait_for 30 "$from" "^gone\|$results_title$"
    idle_look
}

# A graphics window picture while the first run is in it.
if [ -n "${QUICKBENCH_SHOTS:-}" ]; then
    (
        until seen 0 | grep -qE "^window\|$graphics_title\|"; do sleep 0.5; done
        sleep 5
        import -window "$(xdotool search --name "^$graphics_title\$" | tail -n 1)" \
            "$QUICKBENCH_SHOTS/windows-graphics.png"
    ) &
    shooter=$!
fi

whole_run 1
whole_run 2

# A third run, closed from outside during the CPU test: the process ends at
# once with 0.
from=$(mark)
press_start
wait_for 60 "$from" '^status\|1\|正在测试CPU性能'
close_window "$main_title"
closed=$SECONDS
expect_ended 5 "after its main window was closed"
echo "closed during a run: ended within $((SECONDS - closed)) s with exit code 0"
