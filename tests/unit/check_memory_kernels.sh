#!/usr/bin/env bash
# The built memory loops must do their work as written: the fill calls the
# runtime's memset, the reads load one byte at a time into a byte sink with no
# vector register in sight, and the random write stores single bytes.
set -euo pipefail
library=$1
body() {  # body FUNCTION: its disassembly with relocations
    objdump -dr --no-show-raw-insn "$library" |
        awk -v f="<$1>:" '$0 ~ f {inside=1; next} /^$/ {inside=0} inside'
}
status=0
expect() {  # expect FUNCTION DESCRIPTION REGEX
    if ! body "$1" | grep -Eq "$3"; then
        echo "$1: no $2" >&2
        status=1
    fi
}
refuse() {  # refuse FUNCTION DESCRIPTION REGEX
    if body "$1" | grep -Eq "$3"; then
        echo "$1: $2" >&2
        status=1
    fi
}
byte_load='movzbl +-?(0x[0-9a-f]+)?\(%'
byte_store='mov +%[a-d]l,|mov +%(sil|dil|r[0-9]+b),'
vector='%[xyz]mm'
expect _Z10fill_blockPhmj "call of memset" 'memset'
for f in _Z10read_blockPKhmj _Z19read_block_randomlyPKhmjm; do
    expect "$f" "byte load" "$byte_load"
    expect "$f" "byte store into the sink" "$byte_store"
    refuse "$f" "uses vector registers" "$vector"
done
expect _Z20write_block_randomlyPhmjm "byte store of 0xfb" 'movb +\$0xfb,'
refuse _Z20write_block_randomlyPhmjm "uses vector registers" "$vector"
[ $status -eq 0 ] && echo "memory loops: memset fills, byte loads and stores"
exit $status
