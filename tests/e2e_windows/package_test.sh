#!/usr/bin/env bash
# The ZIP that ships, as cpack makes it in the Windows tree: quickbench.exe
# and quickbench-results.exe without their debug sections, the program's
# header, imports and exports those of the built file, and both answer under
# Wine. Run under wine-run.sh (which sets WINEPREFIX):
#
#   package_test.sh BUILD_TREE OBJDUMP CHECK_IMPORTS
set -euo pipefail
build=$1 objdump=$2 check_imports=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$(find "$work/package" -maxdepth 1 -name '*.zip')
[ -n "$zip" ] || { echo "FAIL: cpack made no ZIP" >&2; exit 1; }
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$(basename "$zip" .zip)
[ "$(ls -A "$folder" | tr '\n' ' ')" = "quickbench-results.exe quickbench.exe " ] ||
    fail "the ZIP holds: $(ls -A "$folder" | tr '\n' ' ')"

for program in quickbench quickbench-results; do
    shipped=$folder/$program.exe
    [ -f "$shipped" ] || continue
    if "$objdump" -h "$shipped" | grep -q '\.debug_'; then
        fail "$program.exe ships with its debug sections"
    fi
    shipped_size=$(stat -c %s "$shipped")
    built_size=$(stat -c %s "$build/$program.exe")
    [ "$shipped_size" -lt $((built_size / 2)) ] ||
        fail "$program.exe ships with $shipped_size bytes, the built one has $built_size"
    answer=$(wine "$shipped" --version) || fail "$program.exe --version ended with $?"
    [[ $answer == "$program 1."* ]] || fail "$program.exe --version says '$answer'"
done
"$check_imports" "$objdump" "$folder/quickbench.exe" ||
    fail "the shipped quickbench.exe's header, imports or exports are not the built one's"
exit $status
