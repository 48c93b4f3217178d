#include <windows.h>

#include <atomic>

#include "app/console.h"
#include "app/interrupt.h"

namespace {

std::atomic<bool> noted{false};
HANDLE done = nullptr;

// How long a closing console waits for the run's clean-up; the system ends
// the process on its own a little later.
constexpr DWORD close_wait_ms = 4500;

BOOL WINAPI note_interrupt(DWORD event) {
    noted = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;  // the run ends the program at its next safe point
    }
    // The console is closing, or the session ending: the process ends when
    // this returns, so give the run its time to remove its files first.
    WaitForSingleObject(done, close_wait_ms);
    restore_console();
    return TRUE;
}

}  // namespace

void catch_interrupts() {
    if (done == nullptr) {
        done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted() {
    return noted;
}

int interrupt_exit_code() {
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

void interrupt_done() {
    if (done != nullptr) {
        SetEvent(done);
    }
}
