/*
 * Tests the portable thread API: held threads that run only once released, one wait covering
 * several, pins refused when the mask names no processor, and a detached start. Each body sleeps
 * its probe's work time, then marks the probe as ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"

namespace {

using namespace std::chrono_literals;

// ran is atomic because the test thread polls it while a worker sets it.
struct Probe {
    std::chrono::milliseconds work{0};
    std::atomic<bool> ran{false};
};

void probe_body(void* raw) {
    auto* probe = static_cast<Probe*>(raw);
    std::this_thread::sleep_for(probe->work);
    probe->ran = true;
}

TEST(Threads, HeldUntilReleasedThenOneWaitCoversAll) {
    const ThreadApi& threads = os_threads();
    Probe probes[3];
    probes[0].work = 60ms;  // the first one released finishes last
    probes[1].work = 10ms;
    HeldThread* held[3];
    for (int i = 0; i < 3; ++i) {
        held[i] = threads.create_held(probe_body, &probes[i]);
        ASSERT_NE(held[i], nullptr);
    }
    // Probes 1 and 2 sleep at most 10 ms, so either would have set ran during this pause had it
    // started before its release.
    std::this_thread::sleep_for(30ms);
    for (const Probe& probe : probes) {
        EXPECT_FALSE(probe.ran) << "ran before its release";
    }
    for (HeldThread* t : held) {
        threads.release(t);
    }
    // Probe 0 is released first but sleeps longest, so a wait that returned when the first thread
    // ended would leave it unset.
    threads.wait_all(held, 3);
    for (const Probe& probe : probes) {
        EXPECT_TRUE(probe.ran) << "the wait returned before every body had";
    }
    for (HeldThread* t : held) {
        threads.close(t);
    }
}

// The graphics thread's mask after two or more workers names the processor
// after the last one, which does not exist: refused, and the thread runs
// unpinned.
TEST(Threads, MaskNamingNoProcessorIsRefused) {
    const ThreadApi& threads = os_threads();
    ASSERT_LT(processor_count(), 63u);
    for (uint64_t mask : {uint64_t{1} << processor_count(), uint64_t{1} << 63}) {
        Probe probe;
        HeldThread* t = threads.create_held(probe_body, &probe);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(threads.pin(t, mask)) << mask;
        threads.release(t);
        threads.wait_all(&t, 1);
        threads.close(t);
        EXPECT_TRUE(probe.ran);
    }
}

TEST(Threads, DetachedThreadRuns) {
    Probe probe;
    ASSERT_TRUE(start_detached_thread(probe_body, &probe));
    while (!probe.ran) {
        std::this_thread::yield();
    }
}

}  // namespace
