#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>

#include "platform/threads.h"

namespace {

struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<int> cpu{-1};
    cpu_set_t allowed{};
};

void probe_body(void* raw) {
    auto* probe = static_cast<Probe*>(raw);
    probe->cpu = sched_getcpu();
    sched_getaffinity(0, sizeof probe->allowed, &probe->allowed);
    probe->ran = true;
}

TEST(Threads, HeldUntilReleasedAndPinned) {
    const ThreadApi& threads = os_threads();
    Probe probe;
    HeldThread* t = threads.create_held(probe_body, &probe);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(threads.pin(t, 1));
    for (int i = 0; i < 20; ++i) {
        sched_yield();
    }
    EXPECT_FALSE(probe.ran);
    threads.release(t);
    threads.wait_all(&t, 1);
    threads.close(t);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.cpu, 0);
    EXPECT_EQ(CPU_COUNT(&probe.allowed), 1);
    EXPECT_TRUE(CPU_ISSET(0, &probe.allowed));
}

TEST(Threads, MaskNamingNoProcessorIsRefused) {
    const ThreadApi& threads = os_threads();
    Probe probe;
    HeldThread* t = threads.create_held(probe_body, &probe);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(threads.pin(t, uint64_t{1} << 63));
    threads.release(t);
    threads.wait_all(&t, 1);
    threads.close(t);
    EXPECT_TRUE(probe.ran);
    EXPECT_GT(CPU_COUNT(&probe.allowed), 0);
}

TEST(Threads, ProcessorCountIsTheAffinitySet) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(processor_count(), static_cast<unsigned>(CPU_COUNT(&allowed)));
}

TEST(Threads, DetachedThreadRuns) {
    Probe probe;
    ASSERT_TRUE(start_detached_thread(probe_body, &probe));
    while (!probe.ran) {
        sched_yield();
    }
}

}  // namespace
