#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "app/interrupt.h"

namespace {

std::atomic<bool> noted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void note_interrupt(int) {
    noted = true;
    // Only calls that are safe in a handler: the run itself does the rest.
    const char text[] =
        "\nquickbench: stopping at the end of the current test; "
        "interrupt again to end at once and leave the test files\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
}

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // A second interrupt takes the default way out, for a user who will not
    // wait for the end of a test.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return noted;
}

int interrupt_exit_code() {
    return 128 + SIGINT;
}

void interrupt_done() {}
