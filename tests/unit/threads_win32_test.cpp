#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <vector>

#include "platform/threads.h"

namespace {

struct Placement {
    DWORD processor = ~DWORD{0};
    DWORD_PTR mask = 0;
};

void read_placement(void* raw) {
    auto* placement = static_cast<Placement*>(raw);
    placement->processor = GetCurrentProcessorNumber();
    // Setting a thread's mask yields the one it had: read it by putting the
    // process's own back.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    placement->mask = SetThreadAffinityMask(GetCurrentThread(), process);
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
