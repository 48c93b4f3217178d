#include <gtest/gtest.h>
#include <sched.h>

#include "platform/threads.h"

namespace {

struct Placement {
    int cpu = -1;
    cpu_set_t allowed{};
};

void read_placement(void* raw) {
    auto* placement = static_cast<Placement*>(raw);
    placement->cpu = sched_getcpu();
    sched_getaffinity(0, sizeof placement->allowed, &placement->allowed);
}

TEST(PosixThreads, PinnedToTheMasksProcessor) {
    const ThreadApi& threads = os_threads();
    Placement placement;
    HeldThread* t = threads.create_held(read_placement, &placement);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(threads.pin(t, 1));
    threads.release(t);
    threads.wait_all(&t, 1);
    threads.close(t);
    EXPECT_EQ(placement.cpu, 0);
    EXPECT_EQ(CPU_COUNT(&placement.allowed), 1);
    EXPECT_TRUE(CPU_ISSET(0, &placement.allowed));
}

TEST(PosixThreads, ProcessorCountIsTheAffinitySet) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(processor_count(), static_cast<unsigned>(CPU_COUNT(&allowed)));
}

}  // namespace
