// The runtime-style generator: values 0 to 32767, state per thread, each
// thread starting as if seeded with 1. Inline so that the random memory
// loops pay no call per value.
#pragma once

#include <cstdint>

inline constexpr int random_max = 32767;

inline thread_local uint32_t random_state = 1;

inline void random_seed(unsigned seed) { random_state = seed; }

inline int random_next() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7fff);
}
