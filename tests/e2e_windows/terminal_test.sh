#!/usr/bin/env bash
# The real quickbench.exe in the terminal mode under Wine, started as the
# owner of a PC with more processors than it takes starts it: on some of
# them, here the second of two (taskset gives Wine's process the affinity
# mask 0x2 of 0x3, as `start /affinity 2` would). Its report goes to a folder
# named in Chinese under a Cyrillic name, in a UTF-8 locale, whose ANSI code
# page (1252) has neither. With --upload it goes through WinHTTP to the
# tests' own collector on the Linux side of the loopback (SERVER, a program
# of this machine's), after a first answer that asks to come back (503,
# Retry-After: 0); it names the run, the machine, its hardware and the label,
# but neither the host nor the user. Run under xvfb-run and wine-run.sh:
#
#   terminal_test.sh QUICKBENCH.EXE JSON_FIELDS.EXE SERVER SCRATCH_DIRECTORY
#
# Exit code 77 (skipped) where this process may not use a second processor.
set -u
export LC_ALL=C.UTF-8
program=$1 fields=$2 server=$3 scratch=$4
if ! taskset -c 1 true 2>/dev/null; then
    echo "no second processor to start the program on"
    exit 77
fi
# Under the build tree, not a tmpfs: the hidden attribute needs extended
# attributes.
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/terminal.XXXXXX")
collector_pid=""
trap '[ -z "$collector_pid" ] || kill "$collector_pid"; rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/scripted_server.sh"
start_collector "$server" "$work/collector" 503+retry-after=0 201 || exit 1
cd "$work" || exit 1
mkdir 报告
printf 'qbf_windows\r\n' >token

taskset -c 1 wine "$program" --terminal --report '报告\отчёт.json' --label "机房 A-12" \
    --upload "$url" --token-file token >lines.txt 2>errors.txt
rc=$?
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

[ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
[ "$(ls -A 报告)" = отчёт.json ] || fail "the report's folder holds: $(ls -A 报告 | tr '\n' ' ')"
wine "$fields" <报告/отчёт.json | tr -d '\r' >fields.txt || fail "the report is not valid JSON"
expect() {  # expect KEY=VALUE
    grep -qx -- "$1" fields.txt || fail "the report has $(grep "^${1%%=*}=" fields.txt), not $1"
}
# One worker, on the one processor it was given; the machine's count as it is.
expect system.processors_used=1
expect "system.logical_processors=$(getconf _NPROCESSORS_ONLN)"
times=$(grep -c '^用时:[0-9][0-9]*' lines.txt)
[ "$times" -eq 7 ] || fail "$times times shown, expected 7"
grep -q '^速度:[0-9][0-9]*' lines.txt || fail "no frame rate shown: the graphics test did not run"
grep -q '^system\.root_partition=\(null\|true\|false\)$' fields.txt ||
    fail "no system.root_partition in the report"
grep -q '^system\.display_adapters\[0\]=.' fields.txt ||
    fail "no display adapter listed: $(grep '^system\.display_adapters' fields.txt)"
[ -e redovidide ] && fail "the test directory was left behind"

# The report sent once it was whole: the file's bytes, after the 503.
id=$(sed -n 's/^report_id=//p' fields.txt)
[[ $id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
    fail "no version 4 report_id: '$id'"
tr -d '\r' <errors.txt | grep -qxF "quickbench: 报告\\отчёт.json sent to $url: new, id $id" ||
    fail "no line saying the report was sent"
[ -e "$work/collector/request-2.body" ] && [ ! -e "$work/collector/request-3.head" ] ||
    fail "not the two requests, 503 then 201: $(ls "$work/collector")"
cmp -s 报告/отчёт.json "$work/collector/request-2.body" ||
    fail "the collector did not get the report's bytes"
head=$work/collector/request-2.head
grep -q $'^POST /api/v1/reports HTTP/1.1\r$' "$head" || fail "not POST /api/v1/reports"
grep -q $'^Authorization: Bearer qbf_windows\r$' "$head" || fail "no token from --token-file"
grep -q $'^Content-Type: application/json\r$' "$head" || fail "no Content-Type"
grep -q $'^Content-Length: '"$(stat -c %s 报告/отчёт.json)"$'\r$' "$head" ||
    fail "no Content-Length of the report"
grep -qi '^Transfer-Encoding' "$head" && fail "a chunked body"
# The prefix has a MachineGuid, read through the 64-bit view of the registry.
grep -q '^system\.machine_id=[0-9a-f]\{32\}$' fields.txt || fail "no machine_id"
grep -q '^system\.hardware_id=[0-9a-f]\{32\}$' fields.txt || fail "no hardware_id"
expect "system.label=机房 A-12"
# Wine takes the computer's and the user's names from this machine's.
for name in "$(uname -n)" "$(id -un 2>/dev/null)"; do
    [ -n "$name" ] || continue
    grep -qwF -- "$name" 报告/отчёт.json lines.txt errors.txt && fail "the output names '$name'"
done

if [ "$status" -ne 0 ]; then
    echo "--- standard output" >&2
    cat lines.txt >&2
    echo "--- standard error" >&2
    cat errors.txt >&2
fi
exit $status
