#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "bench/cpu_test.h"

namespace {

// The exact result of a chain at x87 extended precision, rounded once.
float extended_chain(long double start, int steps, bool add) {
    long double value = start;
    for (int i = 0; i < steps; ++i) {
        value = add ? value + single_pi : value * single_pi;
    }
    return static_cast<float>(value);
}

float float_chain(float start, int steps, bool add) {
    volatile float value = start;
    for (int i = 0; i < steps; ++i) {
        value = add ? value + single_pi : value * single_pi;
    }
    return value;
}

TEST(CpuChain, HoldsTheExtendedPrecisionResult) {
    const float pi = single_pi;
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
    float cell = 7;
    cpu_add_chain(&cell, &pi, 0);
    EXPECT_EQ(cell, 0.0f);
    cpu_multiply_chain(&cell, &pi, 0);
    EXPECT_EQ(cell, 1.0f);
}

// A thread table that records the pins and can refuse chosen creations.
namespace recorder {
std::mutex lock;
std::vector<uint64_t> pins;
std::vector<unsigned> failing;  // creation numbers that fail, counted from 0
unsigned created = 0;
std::vector<unsigned> waits;  // the thread count of each wait

HeldThread* create(ThreadBody body, void* argument) {
    if (std::find(failing.begin(), failing.end(), created++) != failing.end()) {
        return nullptr;
    }
    return os_threads().create_held(body, argument);
}
bool pin(HeldThread*, uint64_t mask) {
    std::lock_guard guard(lock);
    pins.push_back(mask);
    return true;
}
void wait_all(HeldThread* const* threads, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_NE(threads[i], nullptr) << "a wait over an empty slot";
    }
    waits.push_back(count);
    os_threads().wait_all(threads, count);
}
void reset(std::vector<unsigned> fail) {
    pins.clear();
    waits.clear();
    failing = std::move(fail);
    created = 0;
}
const ThreadApi api{create, pin, os_threads().release, wait_all, os_threads().close};
}  // namespace recorder

struct MaskCase {
    unsigned processors;
    std::vector<unsigned> failing;
    bool accepted;
    bool any;
    std::vector<uint64_t> pins;
    uint64_t next_mask;
};

TEST(CpuWorkers, MasksFollowTheCreatedWorkers) {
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
        recorder::reset(c.failing);
        CpuWorkers workers;
        EXPECT_EQ(create_cpu_workers(c.processors, &iterations, recorder::api, workers),
                  c.accepted)
            << c.processors;
        EXPECT_EQ(workers.any, c.any) << c.processors;
        EXPECT_EQ(recorder::pins, c.pins) << c.processors;
        EXPECT_EQ(workers.next_affinity_mask, c.next_mask) << c.processors;
        if (!c.accepted) {
            EXPECT_EQ(recorder::created, 0u);
        }
        for (unsigned failed : c.failing) {
            EXPECT_EQ(workers.slots[failed], nullptr);
        }
        release_cpu_workers(workers, recorder::api);
        wait_cpu_workers(workers, recorder::api);
        // One wait over exactly the workers that were created.
        std::vector<unsigned> waits;
        if (c.any) {
            waits.push_back(static_cast<unsigned>(c.pins.size()));
        }
        EXPECT_EQ(recorder::waits, waits) << c.processors;
        close_cpu_workers(workers, recorder::api);
    }
}

}  // namespace
