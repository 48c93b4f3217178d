#!/usr/bin/env bash
# The real program in the terminal mode, interrupted once its disk write
# test has made the test file: it stops at the end of that test, removes its
# files and the directory, writes no report, and exits with 130.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

env -u DISPLAY -u WAYLAND_DISPLAY "$program" --terminal --report report.json \
    >lines.txt 2>errors.txt &
pid=$!
for _ in $(seq 1 3000); do
    [ -e redovidide/test.dat ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
status=0
fail() {
    echo "$*" >&2
    status=1
}
[ -e redovidide/test.dat ] || fail "the disk test never made its file"
kill -INT "$pid"
wait "$pid"
rc=$?

[ "$rc" -eq 130 ] || fail "exit code $rc, expected 130"
[ -e redovidide ] && fail "the test directory was left behind: $(ls -A redovidide)"
[ -e report.json ] && fail "a report of an interrupted run was written"
[ -e report.json.partial ] && fail "a partial report was left behind"
grep -q '^quickbench: interrupted' errors.txt || fail "no line saying it was interrupted"
grep -q '硬盘读' lines.txt && fail "the run went on to the disk read"

if [ "$status" -ne 0 ]; then
    echo "--- standard output" >&2
    cat lines.txt >&2
    echo "--- standard error" >&2
    cat errors.txt >&2
fi
exit $status
