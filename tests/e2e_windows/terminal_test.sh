#!/usr/bin/env bash
# The real quickbench.exe in the terminal mode under Wine, started as the
# owner of a PC with more processors than it takes starts it: on some of
# them, here the second of two (taskset gives Wine's process the affinity
# mask 0x2 of 0x3, as `start /affinity 2` would). Its report goes to a folder
# named in Chinese under a Cyrillic name, in a UTF-8 locale, whose ANSI code
# page (1252) has neither. With --upload it goes through WinHTTP to the real
# collector on the Linux side of the loopback (COLLECTOR, quickbench-fleet
# built for this machine), whose store another writer holds locked at first:
# the collector answers 503 and the program sends it again once the store is
# free. The collector then gives the report back byte for byte, and
# quickbench-results.exe sending it again finds it already there. It names
# the run, the machine, its hardware and the label, but neither the host nor
# the user. Run under xvfb-run and wine-run.sh:
#
#   terminal_test.sh QUICKBENCH.EXE QUICKBENCH-RESULTS.EXE JSON_FIELDS.EXE COLLECTOR SCRATCH_DIRECTORY
#
# Exit code 77 (skipped) where this process may not use a second processor.
set -u
export LC_ALL=C.UTF-8
program=$1 results=$2 fields=$3 collector=$4 scratch=$5
if [ ! -f "$collector" ] || [ ! -x "$collector" ]; then
    echo "no quickbench-fleet for this machine at '$collector': configure the tree with" \
        "-DQUICKBENCH_HOST_COLLECTOR=PATH, as scripts/build-windows does" >&2
    exit 1
fi
if ! taskset -c 1 true 2>/dev/null; then
    echo "no second processor to start the program on"
    exit 77
fi
# Under the build tree, not a tmpfs: the hidden attribute needs extended
# attributes.
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/terminal.XXXXXX")
collector_pid="" holder_pid=""
trap '[ -z "$collector_pid" ] || kill "$collector_pid"; [ -z "$holder_pid" ] || kill "$holder_pid"
      rm -rf "$work"' EXIT

store=$work/fleet.db
upload_token=$("$collector" token add lab --scope upload --store "$store") || exit 1
read_token=$("$collector" token add reader --scope read --store "$store") || exit 1
"$collector" serve --listen 127.0.0.1:0 --store "$store" 2>"$work/serve.log" &
collector_pid=$!
port=""
for _ in $(seq 200); do
    port=$(sed -n 's|^quickbench-fleet: listening on http://127\.0\.0\.1:\([0-9]*\), store .*|\1|p' \
        "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "the collector did not start; its log:" >&2
    cat "$work/serve.log" >&2
    exit 1
fi
url=http://127.0.0.1:$port

# Another writer (a backup, someone's sqlite3) holds the store's write lock
# until the collector has turned the upload away.
mkfifo "$work/holder"
sqlite3 "$store" <"$work/holder" >/dev/null 2>&1 &
holder_pid=$!
exec 4>"$work/holder"
printf 'BEGIN IMMEDIATE;\n.system touch %s/locked\n' "$work" >&4
for _ in $(seq 100); do
    [ -e "$work/locked" ] && break
    sleep 0.1
done
[ -e "$work/locked" ] || { echo "the store could not be locked" >&2; exit 1; }
release_store() {
    printf 'ROLLBACK;\n' >&4
    exec 4>&-
    wait "$holder_pid"
    holder_pid=""
}

cd "$work" || exit 1
mkdir 报告
printf '%s\r\n' "$upload_token" >token

taskset -c 1 wine "$program" --terminal --report '报告\отчёт.json' --label "机房 A-12" \
    --upload "$url" --token-file token >lines.txt 2>errors.txt &
program_pid=$!
while kill -0 "$program_pid" 2>/dev/null && ! grep -q ' 503 ' serve.log; do
    sleep 0.2
done
release_store
wait "$program_pid"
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

# The report sent once it was whole, after the 503 of the locked store: the
# collector has the file's bytes, and knows them when they come again.
id=$(sed -n 's/^report_id=//p' fields.txt)
[[ $id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
    fail "no version 4 report_id: '$id'"
tr -d '\r' <errors.txt | grep -qxF "quickbench: 报告\\отчёт.json sent to $url: new, id $id" ||
    fail "no line saying the report was sent"
[ "$(grep -o 'POST /api/v1/reports [0-9]*' serve.log | tr '\n' ' ')" = \
    "POST /api/v1/reports 503 POST /api/v1/reports 201 " ] ||
    fail "not the two uploads, 503 then 201: $(grep 'POST' serve.log)"
# The document as stored: Content-Length bytes after the head.
exec 5<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /api/v1/reports/%s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\nConnection: close\r\n\r\n' \
    "$id" "$read_token" >&5
cat <&5 >stored.http
exec 5<&-
length=$(sed -n '/^\r$/q; s/^Content-Length: \([0-9]*\)\r$/\1/Ip' stored.http)
head -n 1 stored.http | grep -q '^HTTP/1.1 200 ' || fail "the report is not stored: $(head -n 1 stored.http)"
[ -n "$length" ] && tail -c "$length" stored.http | cmp -s - 报告/отчёт.json ||
    fail "the collector does not have the report's bytes"
wine "$results" upload "$url" '报告\отчёт.json' --token-file token >again.txt 2>again-errors.txt ||
    fail "quickbench-results.exe upload: exit code $?: $(cat again-errors.txt)"
tr -d '\r' <again.txt | grep -qxF "0 new, 1 already there, 0 failed, 0 not sent" ||
    fail "sent again, not already there: $(cat again.txt again-errors.txt)"
[ "$(sqlite3 "$store" 'SELECT count(*) FROM machines')" = 1 ] || fail "not one machine in the store"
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
