#include <gtest/gtest.h>

#include <vector>

#include "cpus.h"
#include "pinned_thread.h"
#include "platform/threads.h"

namespace {

// Bit i names the i-th CPU this process may use, whichever that is; a mask
// beyond them names no CPU.
TEST(PosixThreads, MaskBitsNameTheCpusOfTheProcess) {
    const std::vector<int> cpus = allowed_cpus();
    expect_masks_name(cpus);
    const Pinned far = run_pinned(uint64_t{1} << 63);
    EXPECT_FALSE(far.accepted);
    EXPECT_EQ(far.allowed, cpus);
}

TEST(PosixThreads, ProcessorCountIsTheAffinitySet) {
    EXPECT_EQ(processor_count(), allowed_cpus().size());
}

}  // namespace
