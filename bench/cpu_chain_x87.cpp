// The CPU test's chains in x87 assembly, so that no compiler can fold,
// vectorise, reorder or drop them. fninit gives the default state: all
// exceptions masked, rounding to nearest, 64-bit mantissa.
#include "bench/cpu_test.h"

// Each iteration restarts from a copy of the start value held in st(1):
// a register copy begins the dependent chain sooner than fldz or fld1 on
// some processors.
//
// The chains leave the x87 stack empty, as the ABI requires, but fninit
// discards whatever it held: every register is declared clobbered.
#define X87_CLOBBERS \
    "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

void cpu_add_chain(float* cell, const float* pi, uint32_t iterations) {
    uint32_t counter = 0;
    asm volatile(
        "fninit\n\t"
        "fldz\n\t"          // st(1): the start value, kept for every iteration
        "fld %%st(0)\n\t"   // st(0): the running value
        "1:\n\t"
        "cmpl %[iterations], %[counter]\n\t"
        "je 2f\n\t"
        "fstps %[cell]\n\t"
        "fld %%st(0)\n\t"
        ".rept 64\n\t"
        "fadds %[pi]\n\t"
        ".endr\n\t"
        "incl %[counter]\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "fstps %[cell]\n\t"
        "fstp %%st(0)\n\t"
        : [cell] "=m"(*cell), [counter] "+r"(counter)
        : [pi] "m"(*pi), [iterations] "r"(iterations)
        : X87_CLOBBERS);
}

void cpu_multiply_chain(float* cell, const float* pi, uint32_t iterations) {
    uint32_t counter = 0;
    asm volatile(
        "fninit\n\t"
        "fld1\n\t"          // st(1): the start value, kept for every iteration
        "fld %%st(0)\n\t"   // st(0): the running value
        "1:\n\t"
        "cmpl %[iterations], %[counter]\n\t"
        "je 2f\n\t"
        "fstps %[cell]\n\t"
        "fld %%st(0)\n\t"
        ".rept 32\n\t"
        "fmuls %[pi]\n\t"
        ".endr\n\t"
        "incl %[counter]\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "fstps %[cell]\n\t"
        "fstp %%st(0)\n\t"
        : [cell] "=m"(*cell), [counter] "+r"(counter)
        : [pi] "m"(*pi), [iterations] "r"(iterations)
        : X87_CLOBBERS);
}
