#include <gtest/gtest.h>
#include <windows.h>

#include "platform/awake.h"

namespace {

// The state the system holds for this thread, read back: setting one answers
// the one before, which is then put back.
EXECUTION_STATE thread_state() {
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

// A series holds the machine awake around the holds of its runs: a run's
// release leaves the series' hold, and the last release lets go.
TEST(Win32Awake, HoldsNestAndTheLastReleaseLetsGo) {
    constexpr EXECUTION_STATE held = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
    keep_awake(true);
    EXPECT_EQ(thread_state(), held);
    keep_awake(true);
    keep_awake(false);
    EXPECT_EQ(thread_state(), held);
    keep_awake(false);
    EXPECT_EQ(thread_state(), ES_CONTINUOUS);
}

}  // namespace
