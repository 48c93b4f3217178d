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

// One chain: fninit, the start value kept in st(1), then per iteration the
// store, a fresh copy of the start value and the steps, each taking pi from
// memory.
#define X87_CHAIN(load_start, steps)        \
    "fninit\n\t" load_start "\n\t"          \
    "fld %%st(0)\n\t"                       \
    "1:\n\t"                                \
    "cmpl %[iterations], %[counter]\n\t"    \
    "je 2f\n\t"                             \
    "fstps %[cell]\n\t"                     \
    "fld %%st(0)\n\t" steps "\n\t"          \
    "incl %[counter]\n\t"                   \
    "jmp 1b\n\t"                            \
    "2:\n\t"                                \
    "fstps %[cell]\n\t"                     \
    "fstp %%st(0)\n\t"

void cpu_add_chain(float* cell, const float* pi, uint32_t iterations) {
    uint32_t counter = 0;
    asm volatile(X87_CHAIN("fldz", ".rept 64\n\tfadds %[pi]\n\t.endr")
                 : [cell] "=m"(*cell), [counter] "+r"(counter)
                 : [pi] "m"(*pi), [iterations] "r"(iterations)
                 : X87_CLOBBERS);
}

void cpu_multiply_chain(float* cell, const float* pi, uint32_t iterations) {
    uint32_t counter = 0;
    asm volatile(X87_CHAIN("fld1", ".rept 32\n\tfmuls %[pi]\n\t.endr")
                 : [cell] "=m"(*cell), [counter] "+r"(counter)
                 : [pi] "m"(*pi), [iterations] "r"(iterations)
                 : X87_CLOBBERS);
}
