// The CPU test's chains where there is no x87 unit: long double arithmetic,
// each step pinned in place by a barrier so that the chain stays dependent
// and cannot be folded or vectorised.
#include "bench/cpu_test.h"
#include "platform/barrier.h"

namespace {

template <typename Step>
void run_chain(float* cell, long double start, unsigned steps, uint32_t iterations, Step step) {
    long double value = start;
    for (uint32_t counter = 0; counter != iterations; ++counter) {
        *static_cast<volatile float*>(cell) = static_cast<float>(value);
        value = start;
        for (unsigned s = 0; s < steps; ++s) {
            value = step(value);
            keep_value(value);
        }
    }
    *static_cast<volatile float*>(cell) = static_cast<float>(value);
}

}  // namespace

void cpu_add_chain(float* cell, const float* pi, uint32_t iterations) {
    const long double p = *pi;
    run_chain(cell, 0.0L, 64, iterations, [p](long double v) { return v + p; });
}

void cpu_multiply_chain(float* cell, const float* pi, uint32_t iterations) {
    const long double p = *pi;
    run_chain(cell, 1.0L, 32, iterations, [p](long double v) { return v * p; });
}
