// One real held thread, pinned to a mask, run to its end: where it ran and
// what it was allowed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpus.h"
#include "platform/threads.h"

struct Pinned {
    bool accepted;
    int cpu;
    std::vector<int> allowed;
};

inline Pinned run_pinned(uint64_t mask) {
    const ThreadApi& threads = os_threads();
    CpuProbe probe;
    HeldThread* t = threads.create_held(cpu_probe_body, &probe);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) {
        return {false, -1, {}};
    }
    const bool accepted = threads.pin(t, mask);
    threads.release(t);
    threads.wait_all(&t, 1);
    threads.close(t);
    EXPECT_TRUE(probe.ran);
    return {accepted, probe.cpu, cpus_in(probe.allowed)};
}

// Bit i of a mask pins a thread to cpus[i] (for the eight bits a run can
// use); the mask past the last, as the graphics thread gets after the
// workers, names none and is refused, leaving the thread on all of them.
inline void expect_masks_name(const std::vector<int>& cpus) {
    ASSERT_LT(cpus.size(), 64u);
    for (size_t i = 0; i < cpus.size() && i < 8; ++i) {
        const Pinned p = run_pinned(uint64_t{1} << i);
        EXPECT_TRUE(p.accepted) << "bit " << i;
        EXPECT_EQ(p.cpu, cpus[i]) << "bit " << i;
        EXPECT_EQ(p.allowed, std::vector<int>{cpus[i]}) << "bit " << i;
    }
    const Pinned past = run_pinned(uint64_t{1} << cpus.size());
    EXPECT_FALSE(past.accepted);
    EXPECT_EQ(past.allowed, cpus);
}
