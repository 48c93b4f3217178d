#include <windows.h>

#include "platform/awake.h"

namespace {

// The system keeps one state for each thread: a series holds it around the
// holds of its runs.
thread_local unsigned holds = 0;

}  // namespace

void keep_awake(bool awake) {
    if (awake) {
        if (holds++ == 0) {
            SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        }
    } else if (holds > 0 && --holds == 0) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}
