#!/usr/bin/env bash
# The real program in the terminal mode where no display can be opened, with
# its real sizes: it completes with exit code 0, shows the seven times, the
# skipped graphics test, three scores and the marks, leaves nothing on disk,
# and its report on standard output is valid JSON that agrees with the table.
# Neither the report nor the lines name the machine or its user.
set -u
program=$1
fields=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

env -u DISPLAY -u WAYLAND_DISPLAY "$program" --terminal --report - >report.json 2>lines.txt
rc=$?
status=0
fail() {
    echo "$*" >&2
    status=1
}

[ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
"$fields" <report.json >fields.txt || fail "the report is not valid JSON"
times=$(grep -c '^用时:[0-9][0-9]*$' lines.txt)
[ "$times" -eq 7 ] || fail "$times times shown, expected 7"
grep -qx '无图形显示,已跳过独显\\集显测试' lines.txt || fail "no line for the skipped graphics test"
for row in cpu:CPU综合得分 memory:内存综合得分 disk:硬盘综合得分; do
    key=${row%%:*}
    label=${row#*:}
    shown=$(sed -n "s/^  $label  *\([0-9]*\.[0-9]\{6\}\)$/\1/p" lines.txt)
    [ -n "$shown" ] || fail "no $label row"
    grep -qx "scores.$key=$shown" fields.txt || fail "the report's $key score is not the shown $shown"
done
grep -q '显示综合得分\|总体得分' lines.txt && fail "a display or total score without a display"
grep -q '^  skipped (graphics): ' lines.txt || fail "no skipped mark under the scores"
grep -q '^  page-cache (disk_read): ' lines.txt || fail "no page-cache mark under the scores"
for null in fps fps_per_second system.gl scores.display scores.total; do
    grep -qx "$null=null" fields.txt || fail "$null is not null"
done
grep -q '^marks\[[0-9]*\]\.kind=skipped$' fields.txt || fail "no skipped mark in the report"
[ -e redovidide ] && fail "the test directory was left behind"

# The run, the machine and its hardware by ids that reveal nothing: not the
# host name, not the user name, not the system's machine identifier, which
# only its digest stands for.
grep -q '^report_id=[0-9a-f]\{8\}-[0-9a-f]\{4\}-4[0-9a-f]\{3\}-[89ab][0-9a-f]\{3\}-[0-9a-f]\{12\}$' \
    fields.txt || fail "no version 4 report_id"
grep -q '^system.hardware_id=[0-9a-f]\{32\}$' fields.txt || fail "no hardware_id"
grep -qx 'system.machine_id=null' fields.txt || grep -q '^system.machine_id=[0-9a-f]\{32\}$' fields.txt ||
    fail "machine_id is neither a digest nor null"
grep -qx 'system.label=null' fields.txt || fail "a label without --label"
machine=$(cat /etc/machine-id /var/lib/dbus/machine-id 2>/dev/null | head -n 1 || true)
for name in "$(uname -n)" "$(id -un 2>/dev/null)" $machine; do
    [ -n "$name" ] || continue
    grep -qwF -- "$name" report.json lines.txt && fail "the output names '$name'"
done

if [ "$status" -ne 0 ]; then
    echo "--- standard error" >&2
    cat lines.txt >&2
fi
exit $status
