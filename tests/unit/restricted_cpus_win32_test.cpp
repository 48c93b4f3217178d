// A process started on some of the processors only (start /affinity): its
// masks count within those. A process of its own, since the processors it
// may use are read once, at first use.
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>

#include "placement_win32.h"
#include "platform/threads.h"

namespace {

Placement run_pinned(uint64_t mask, bool& accepted) {
    const ThreadApi& threads = os_threads();
    Placement placement;
    HeldThread* t = threads.create_held(read_placement, &placement);
    EXPECT_NE(t, nullptr);
    if (t != nullptr) {
        accepted = threads.pin(t, mask);
        threads.release(t);
        threads.wait_all(&t, 1);
        threads.close(t);
    }
    return placement;
}

TEST(RestrictedProcess, MasksNameTheProcessorsItWasGiven) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if (std::popcount(system) < 2) {
        GTEST_SKIP() << "one processor: there is no other set to restrict this process to";
    }
    // Every processor but the first, which the process then may not use.
    const DWORD_PTR given = system & (system - 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), given));
    const unsigned count = static_cast<unsigned>(std::popcount(given));
    EXPECT_EQ(processor_count(), count);

    DWORD_PTR left = given;
    for (unsigned i = 0; i < count && i < 8; ++i) {
        const DWORD_PTR processor = DWORD_PTR{1} << std::countr_zero(left);
        left &= ~processor;
        bool accepted = false;
        const Placement placement = run_pinned(uint64_t{1} << i, accepted);
        EXPECT_TRUE(accepted) << "bit " << i;
        EXPECT_EQ(placement.mask, processor) << "bit " << i;
        EXPECT_EQ(placement.processor, static_cast<DWORD>(std::countr_zero(processor)))
            << "bit " << i;
    }
    // The mask past the last, as the graphics thread gets after the workers,
    // names none and is refused, leaving the thread on all of them.
    bool accepted = true;
    const Placement past = run_pinned(uint64_t{1} << count, accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(past.mask, given);
}

}  // namespace
