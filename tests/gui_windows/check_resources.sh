#!/usr/bin/env bash
# Reads the resources back from built executables with the resource compiler
# and compares them with what they must be: both dialogs, the pictures and
# the icon (their headers; the pixels are left out), the version block and
# the manifest, all in Chinese (PRC).
#   check_resources.sh RESOURCE-COMPILER EXPECTED FILE...
set -euo pipefail
windres=$1
expected=$2
shift 2
for file in "$@"; do
    # Keep each resource's first line of data: the picture's header.
    "$windres" -J coff -i "$file" -O rc |
        awk '/^  0x/ { if (!in_data) print; in_data = 1; next }
             /^$/ { next }
             { in_data = 0; print }' |
        diff -u "$expected" - || { echo "$file: resources differ" >&2; exit 1; }
done
