#!/usr/bin/env bash
# The real quickbench.exe in the terminal mode under Wine, started as the
# owner of a PC with more processors than it takes starts it: on some of
# them, here the second of two (taskset gives Wine's process the affinity
# mask 0x2 of 0x3, as `start /affinity 2` would). Its report goes to a folder
# named in Chinese under a Cyrillic name, in a UTF-8 locale, whose ANSI code
# page (1252) has neither. Run under xvfb-run and wine-run.sh:
#
#   terminal_test.sh QUICKBENCH.EXE JSON_FIELDS.EXE SCRATCH_DIRECTORY
#
# Exit code 77 (skipped) where this process may not use a second processor.
set -u
export LC_ALL=C.UTF-8
program=$1 fields=$2 scratch=$3
if ! taskset -c 1 true 2>/dev/null; then
    echo "no second processor to start the program on"
    exit 77
fi
# Under the build tree, not a tmpfs: the hidden attribute needs extended
# attributes.
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/terminal.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir 报告

taskset -c 1 wine "$program" --terminal --report '报告\отчёт.json' >lines.txt 2>errors.txt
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

if [ "$status" -ne 0 ]; then
    echo "--- standard output" >&2
    cat lines.txt >&2
    echo "--- standard error" >&2
    cat errors.txt >&2
fi
exit $status
