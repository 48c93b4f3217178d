#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <utility>
#include <vector>

#include "placement_win32.h"
#include "platform/threads.h"
#include "platform/threads_win32.h"

namespace {

// Bit i of a pin mask names the i-th processor of the process's mask, as
// `start /affinity` leaves it; a mask naming none of them gives 0.
TEST(Win32Threads, PinMasksCountWithinTheProcessMask) {
    const struct {
        const char* what;
        DWORD_PTR process;
        unsigned processors;
        std::vector<std::pair<uint64_t, DWORD_PTR>> pins;
    } cases[] = {
        {"all of eight", 0xFF, 8, {{0x1, 0x1}, {0x2, 0x2}, {0x80, 0x80}, {0x100, 0}}},
        {"the upper four (F0)",
         0xF0,
         4,
         {{0x1, 0x10}, {0x2, 0x20}, {0x8, 0x80}, {0x10, 0}, {0x3, 0x30}}},
        {"every other one (AA)",
         0xAA,
         4,
         {{0x1, 0x02}, {0x2, 0x08}, {0x4, 0x20}, {0x8, 0x80}, {0x10, 0}, {0x5, 0x22}}},
        {"a single one", 0x4, 1, {{0x1, 0x4}, {0x2, 0}}},
        {"none: the process spans processor groups", 0, 0, {{0x1, 0}}},
        {"sixteen", 0xFFFF, 16, {{0x8000, 0x8000}, {uint64_t{1} << 40, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(processors_in(c.process), c.processors);
        for (const auto& [pin, named] : c.pins) {
            EXPECT_EQ(system_mask(c.process, pin), named) << "pin mask " << pin;
        }
    }
}

// As the CPU test does it: one held worker per processor, worker i pinned to
// mask 2^i before any runs, all released, one wait.
TEST(Win32Threads, EachWorkerRunsOnItsOwnProcessor) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const unsigned processors = processor_count();
    ASSERT_EQ(processors, static_cast<unsigned>(std::popcount(system)));
    ASSERT_EQ(process, system) << "this test wants every processor";

    const ThreadApi& threads = os_threads();
    std::vector<Placement> placements(processors);
    std::vector<HeldThread*> held(processors);
    for (unsigned i = 0; i < processors; ++i) {
        held[i] = threads.create_held(read_placement, &placements[i]);
        ASSERT_NE(held[i], nullptr);
        EXPECT_TRUE(threads.pin(held[i], uint64_t{1} << i)) << i;
    }
    for (HeldThread* t : held) {
        threads.release(t);
    }
    threads.wait_all(held.data(), processors);
    for (HeldThread* t : held) {
        threads.close(t);
    }
    for (unsigned i = 0; i < processors; ++i) {
        EXPECT_EQ(placements[i].mask, DWORD_PTR{1} << i) << "worker " << i;
        EXPECT_EQ(placements[i].processor, i) << "worker " << i;
    }
}

}  // namespace
