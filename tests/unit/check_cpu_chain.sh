#!/usr/bin/env bash
# The built chains must hold their x87 instructions: 64 fadd in the add chain
# and 32 fmul in the multiply chain, each after an fninit, and the single-
# precision store of the running value inside the loop and once after it.
#
#   check_cpu_chain.sh LIBRARY [OBJDUMP]    OBJDUMP: that of the toolchain that built it
set -euo pipefail
library=$1
objdump=${2:-objdump}
count() {  # count FUNCTION MNEMONIC; 32-bit Windows names carry a leading underscore
    "$objdump" -d --no-show-raw-insn "$library" |
        awk -v f="<_?$1>:" -v m="$2" '$0 ~ f {inside=1; next} /^$/ {inside=0} inside && $2 ~ "^"m {n++} END {print n+0}'
}
status=0
check() {
    local got
    got=$(count "$1" "$2")
    if [ "$got" -ne "$3" ]; then
        echo "$1: $got $2 instructions, expected $3" >&2
        status=1
    fi
}
check _Z13cpu_add_chainPfPKfj fadd 64
check _Z13cpu_add_chainPfPKfj fninit 1
check _Z18cpu_multiply_chainPfPKfj fmul 32
check _Z18cpu_multiply_chainPfPKfj fninit 1
check _Z13cpu_add_chainPfPKfj fstps 2
check _Z18cpu_multiply_chainPfPKfj fstps 2
[ $status -eq 0 ] && echo "x87 chains: 64 fadd, 32 fmul"
exit $status
