// Compiler barriers for the timed loops. They cost no instruction, but the
// optimiser must assume that the value or the memory is read and changed
// where they stand, so no step that feeds it can be folded, merged or dropped.
#pragma once

// All memory, and the block at `block` in particular, counts as read and
// written here.
inline void touch_memory(const void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

// The value counts as read and changed in place, in memory.
template <typename T>
inline void keep_value(T& value) {
    asm volatile("" : "+m"(value));
}

// The same for an x87 value kept on top of the FPU stack, so that a chain of
// steps stays in registers.
inline void keep_on_fpu_stack(long double& value) {
    asm volatile("" : "+t"(value));
}
