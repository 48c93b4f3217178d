#!/usr/bin/env bash
# quickbench-results as a user starts it, on the hand-made documents: show,
# compare, csv into a file, a bad file, help, and upload to the tests' own
# collector (SERVER, a program of this machine's).
#   program_test.sh FIXTURES SERVER [RUNNER...] PROGRAM
# In the Windows tree RUNNER is Wine's and PROGRAM quickbench-results.exe.
set -euo pipefail
source "$(dirname "$0")/../support/scripted_server.sh"
fixtures=$1
server=$2
shift 2
program=("$@")
scratch=$(mktemp -d)
collectors=()
stop_collectors() {
    for pid in "${collectors[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap 'stop_collectors; rm -rf "$scratch"' EXIT
cd "$fixtures"  # relative names, which Wine takes as they are

fail() { echo "program_test: $*" >&2; exit 1; }
expect_line() {  # expect_line FILE LINE
    grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "no line \"$2\""; }
}

"${program[@]}" show office-a.json > "$scratch/show" || fail "show: exit code $?"
expect_line "$scratch/show" "  CPU         Office CPU, 4 cores"
expect_line "$scratch/show" "  cpu          100000     1000.000  MFLOPS"
expect_line "$scratch/show" "    software-renderer (graphics): the GL renderer draws in software"

"${program[@]}" compare office-a.json office-b.json > "$scratch/compare" || fail "compare: exit code $?"
grep -q '^cpu  .*3500\.000  *+250\.0 %  *faster (single run, noise [0-9.]* %)$' "$scratch/compare" ||
    { cat "$scratch/compare" >&2; fail "compare: no verdict for the CPU"; }

"${program[@]}" csv . -o "$scratch/fleet.csv" || fail "csv: exit code $?"
[ "$(head -n 1 "$scratch/fleet.csv")" = $'document,run,cpu_model,started,test,ms,monotonic_ms,rate,unit,marks,report_id,machine_id,hardware_id,label\r' ] ||
    fail "csv: header: $(head -n 1 "$scratch/fleet.csv")"
[ "$(wc -l < "$scratch/fleet.csv")" -eq 18 ] || fail "csv: $(wc -l < "$scratch/fleet.csv") lines, not 18"
[ -z "$(ls "$scratch" | grep -v -x -e show -e compare -e fleet.csv)" ] || fail "left behind: $(ls "$scratch")"

printf '{"format": "quickbench-report/1", "tests": [' > "$scratch/cut.json"
code=0
"${program[@]}" show office-b.json "$scratch/cut.json" > "$scratch/out" 2> "$scratch/err" || code=$?
[ "$code" -eq 2 ] || fail "a truncated file: exit code $code, not 2"
[ ! -s "$scratch/out" ] || fail "a truncated file: output on standard output"
[ "$(wc -l < "$scratch/err")" -eq 1 ] && grep -q 'cut.json: truncated' "$scratch/err" ||
    { cat "$scratch/err" >&2; fail "a truncated file: not one line naming it"; }

"${program[@]}" --help | grep -q 'twice the larger of their coefficients' || fail "--help: no rule"

# collector NAME REPLY...: the scripted collector in $scratch/NAME, its address in $url.
collector() {
    local name=$1
    shift
    start_collector "$server" "$scratch/$name" "$@"
    collectors+=("$collector_pid")
}

# Busy at first (503, Retry-After: 0), then new, then already there: each
# document's bytes as they are, with the token from the environment.
collector busy 503+retry-after=0 201 200
QUICKBENCH_TOKEN=qbf_program "${program[@]}" upload "$url" office-a.json office-b.json \
    > "$scratch/out" 2> "$scratch/err" || { cat "$scratch/err" >&2; fail "upload: exit code $?"; }
[ "$(cat "$scratch/out")" = "office-a.json: new, id no-id
office-b.json: already there, id 6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8
1 new, 1 already there, 0 failed, 0 not sent" ] || { cat "$scratch/out" >&2; fail "upload: not the lines expected"; }
cmp -s "$scratch/busy/request-2.body" office-a.json || fail "upload: office-a.json not sent as it is"
cmp -s "$scratch/busy/request-3.body" office-b.json || fail "upload: office-b.json not sent as it is"
grep -q $'^Authorization: Bearer qbf_program\r$' "$scratch/busy/request-2.head" ||
    fail "upload: no token from the environment"

# A truncated file is not sent; a refusal is final: exit code 1.
collector refusing 401
printf 'qbf_file\r\n' > "$scratch/token"
code=0
"${program[@]}" upload "$url" "$scratch/cut.json" office-a.json --token-file "$scratch/token" \
    > "$scratch/out" 2> "$scratch/err" || code=$?
[ "$code" -eq 1 ] || fail "upload with a bad file and a refusal: exit code $code, not 1"
[ "$(cat "$scratch/out")" = "0 new, 0 already there, 1 failed, 1 not sent" ] ||
    { cat "$scratch/out" "$scratch/err" >&2; fail "upload: not the summary expected"; }
[ ! -e "$scratch/refusing/request-2.head" ] || fail "upload: the truncated file was sent"
grep -q $'^Authorization: Bearer qbf_file\r$' "$scratch/refusing/request-1.head" ||
    fail "upload: no token from --token-file"
echo "program_test: show, compare, csv, a bad file, --help and upload as expected"
