#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "cpus.h"
#include "pinned_thread.h"
#include "platform/threads.h"

namespace {

TEST(Threads, HeldUntilReleased) {
    const ThreadApi& threads = os_threads();
    CpuProbe probe;
    HeldThread* t = threads.create_held(cpu_probe_body, &probe);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 20; ++i) {
        sched_yield();
    }
    EXPECT_FALSE(probe.ran);
    threads.release(t);
    threads.wait(t);
    threads.close(t);
    EXPECT_TRUE(probe.ran);
}

// Bit i names the i-th CPU this process may use, whichever that is; a mask
// beyond them names no CPU.
TEST(Threads, MaskBitsNameTheCpusOfTheProcess) {
    const std::vector<int> cpus = allowed_cpus();
    expect_masks_name(cpus);
    const Pinned far = run_pinned(uint64_t{1} << 63);
    EXPECT_FALSE(far.accepted);
    EXPECT_EQ(far.allowed, cpus);
}

TEST(Threads, ProcessorCountIsTheAffinitySet) {
    EXPECT_EQ(processor_count(), allowed_cpus().size());
}

TEST(Threads, DetachedThreadRuns) {
    CpuProbe probe;
    ASSERT_TRUE(start_detached_thread(cpu_probe_body, &probe));
    while (!probe.ran) {
        sched_yield();
    }
}

}  // namespace
