#!/usr/bin/env bash
# quickbench.exe --terminal --upload under Wine, a whole run with its real
# sizes, against the tests' own collector on this machine's loopback: the
# report is sent through WinHTTP once it is written, after a first answer
# that asks to come back (503, Retry-After: 0), and it names the run, the
# machine, its hardware and the label, but neither the host nor the user.
# Run under xvfb-run and wine-run.sh (which sets WINEPREFIX):
#
#   upload_test.sh QUICKBENCH.EXE SERVER SCRATCH_DIRECTORY    SERVER: a program of this machine's
set -euo pipefail
# The label goes through Wine's conversion of the command line: UTF-8.
export LC_ALL=C.UTF-8

program=$1 server=$2 scratch=$3
# Under the build tree, as the whole runs: the disk test's 500 MiB file goes
# there too.
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/upload.XXXXXX")
collector=""
cleanup() {
    [ -z "$collector" ] || kill "$collector" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$work/cwd/err" >&2 2>/dev/null || true
    exit 1
}

mkdir "$work/cwd"
source "$(dirname "$0")/../support/scripted_server.sh"
start_collector "$server" "$work/collector" 503+retry-after=0 201
collector=$collector_pid

cd "$work/cwd"
printf 'qbf_windows\r\n' >token
code=0
wine "$program" --terminal --report run.json --label "机房 A-12" --upload "$url" \
    --token-file token >out 2>err || code=$?
[ "$code" -eq 0 ] || fail "exit code $code"

id=$(sed -n 's/^  "report_id": "\(.*\)",\r\{0,1\}$/\1/p' run.json)
[[ $id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
    fail "no version 4 report_id: '$id'"
# The console's lines end in CR LF.
tr -d '\r' <err | grep -qx "quickbench: run.json sent to $url: new, id $id" ||
    fail "no line saying it was sent"
[ ! -e "$work/collector/request-3.head" ] || fail "more than the two requests"
cmp -s run.json "$work/collector/request-2.body" || fail "the collector did not get the report's bytes"
head=$work/collector/request-2.head
grep -q $'^POST /api/v1/reports HTTP/1.1\r$' "$head" || fail "not POST /api/v1/reports: $(head -n 1 "$head")"
grep -q $'^Authorization: Bearer qbf_windows\r$' "$head" || fail "no token from --token-file"
grep -q $'^Content-Type: application/json\r$' "$head" || fail "no Content-Type"
grep -q $'^Content-Length: '"$(stat -c %s run.json)"$'\r$' "$head" || fail "no Content-Length of the report"
grep -qi '^Transfer-Encoding' "$head" && fail "a chunked body"
grep -q '^User-Agent: quickbench/' "$head" || fail "no User-Agent"

# The prefix has a MachineGuid, read through the 64-bit view of the registry.
grep -q '^    "machine_id": "[0-9a-f]\{32\}",' run.json || fail "no machine_id"
grep -q '^    "hardware_id": "[0-9a-f]\{32\}",' run.json || fail "no hardware_id"
grep -q '^    "label": "机房 A-12",' run.json || fail "not the label given"
# Wine takes the computer's and the user's names from this machine's.
for name in "$(uname -n)" "$(id -un 2>/dev/null)"; do
    [ -n "$name" ] || continue
    grep -qwF -- "$name" run.json out err && fail "the output names '$name'"
done
echo "upload: the report $id sent after a 503, with its ids and label, no host or user name"
