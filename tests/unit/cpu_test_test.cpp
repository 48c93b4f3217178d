/*
 * Checks that cpu_add_chain and cpu_multiply_chain store the same value for any iteration count:
 * 64 additions of single_pi from 0, or 32 multiplications from 1, computed at extended precision
 * and rounded to float once. It also checks how create_cpu_workers pins workers to affinity masks
 * through the recording thread API, and that release and wait cover just the workers it created.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bench/cpu_test.h"
#include "recording_threads.h"

namespace {

// The exact result of a chain at x87 extended precision, rounded once.
float extended_chain(long double start, int steps, bool add) {
    // The whole chain stays in long double, so rounding to float happens only at the final cast.
    long double value = start;
    for (int i = 0; i < steps; ++i) {
        value = add ? value + single_pi : value * single_pi;
    }
    return static_cast<float>(value);
}

float float_chain(float start, int steps, bool add) {
    // volatile forces each step to be stored as a float, which rounds every intermediate to single
    // precision.
    volatile float value = start;
    for (int i = 0; i < steps; ++i) {
        value = add ? value + single_pi : value * single_pi;
    }
    return value;
}

TEST(CpuChain, HoldsTheExtendedPrecisionResult) {
    const float pi = single_pi;
    // The expected value is the same for 1, 3 and 1000 iterations, so each iteration must restart
    // the chain from its start value rather than continue it.
    for (uint32_t iterations : {1u, 3u, 1000u}) {
        float cell = 0;
        cpu_add_chain(&cell, &pi, iterations);
        EXPECT_EQ(cell, extended_chain(0.0L, 64, true)) << iterations;
        cpu_multiply_chain(&cell, &pi, iterations);
        EXPECT_EQ(cell, extended_chain(1.0L, 32, false)) << iterations;
    }
    // Rounding each step to single precision would give other values.
    EXPECT_NE(extended_chain(0.0L, 64, true), float_chain(0.0f, 64, true));
    EXPECT_NE(extended_chain(1.0L, 32, false), float_chain(1.0f, 32, false));
}

TEST(CpuChain, ZeroIterationsStoresTheStartValue) {
    const float pi = single_pi;
    // The cell starts at 7, so zero iterations must still overwrite it, with 0 for the add chain
    // and 1 for the multiply chain.
    float cell = 7;
    cpu_add_chain(&cell, &pi, 0);
    EXPECT_EQ(cell, 0.0f);
    cpu_multiply_chain(&cell, &pi, 0);
    EXPECT_EQ(cell, 1.0f);
}

// failing lists the worker indexes whose creation recording_threads makes fail; pins are the
// affinity masks in creation order.
struct MaskCase {
    unsigned processors;
    std::vector<unsigned> failing;
    bool accepted;
    bool any;
    std::vector<uint64_t> pins;
    uint64_t next_mask;
};

TEST(CpuWorkers, MasksFollowTheCreatedWorkers) {
    // With 4 processors and index 1 failing, the masks are 1, 2 and 4 and the next mask is 8, so a
    // failed creation uses up no mask. When all three fail, the call is still accepted but any is
    // false and the mask stays at 1. Counts of 0 and 9 are refused and nothing is created.
    const MaskCase cases[] = {
        {1, {}, true, true, {1}, 1},
        {2, {}, true, true, {1, 2}, 4},
        {4, {}, true, true, {1, 2, 4, 8}, 16},
        {8, {}, true, true, {1, 2, 4, 8, 16, 32, 64, 128}, 256},
        {4, {1}, true, true, {1, 2, 4}, 8},
        {3, {0, 1, 2}, true, false, {}, 1},
        {0, {}, false, false, {}, 1},
        {9, {}, false, false, {}, 1},
    };
    const uint32_t iterations = 10;
    for (const MaskCase& c : cases) {
        recording_threads::reset(c.failing);
        const ThreadApi& threads = recording_threads::api();
        CpuWorkers workers;
        EXPECT_EQ(create_cpu_workers(c.processors, &iterations, threads, workers), c.accepted)
            << c.processors;
        EXPECT_EQ(workers.any, c.any) << c.processors;
        EXPECT_EQ(recording_threads::pins(), c.pins) << c.processors;
        EXPECT_EQ(workers.next_affinity_mask, c.next_mask) << c.processors;
        if (!c.accepted) {
            EXPECT_EQ(recording_threads::created(), 0u);
        }
        for (unsigned failed : c.failing) {
            EXPECT_EQ(workers.slots[failed], nullptr);
        }
        release_cpu_workers(workers, threads);
        wait_cpu_workers(workers, threads);
        // One wait over exactly the workers that were created.
        std::vector<unsigned> waits;
        // A single wait is expected, over as many workers as were pinned, and none when nothing
        // was created.
        if (c.any) {
            waits.push_back(static_cast<unsigned>(c.pins.size()));
        }
        EXPECT_EQ(recording_threads::waits(), waits) << c.processors;
        close_cpu_workers(workers, threads);
    }
}

}  // namespace
