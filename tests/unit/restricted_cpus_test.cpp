// A process started on some of the CPUs only (taskset): its masks count within
// those. A process of its own, since the CPUs it may use are read once, at
// first use.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "cpus.h"
#include "pinned_thread.h"
#include "platform/threads.h"

namespace {

TEST(RestrictedProcess, MasksNameTheCpusItWasGiven) {
    const std::vector<int> all = allowed_cpus();
    if (all.size() < 2) {
        GTEST_SKIP() << "one CPU: there is no other set to restrict this process to";
    }
    // Every CPU but the first, which the process then may not use.
    const std::vector<int> given(all.begin() + 1, all.end());
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : given) {
        CPU_SET(cpu, &set);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);

    EXPECT_EQ(processor_count(), given.size());
    expect_masks_name(given);
}

}  // namespace
