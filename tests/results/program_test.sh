#!/usr/bin/env bash
# quickbench-results as a user starts it, on the hand-made documents: show,
# compare, csv into a file, a bad file, help.
#   program_test.sh FIXTURES [RUNNER...] PROGRAM
# In the Windows tree RUNNER is Wine's and PROGRAM quickbench-results.exe.
set -euo pipefail
fixtures=$1
shift
program=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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
echo "program_test: show, compare, csv, a bad file and --help as expected"
