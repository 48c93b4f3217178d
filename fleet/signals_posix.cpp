/*
 * Blocks SIGTERM and SIGINT so that one thread can take them by polling sigtimedwait in short
 * waits, and makes SIGPIPE ignored for the whole process.
 */
#include <signal.h>

#include <ctime>

#include "fleet/signals.h"

namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void hold_stop_signals() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool wait_for_stop_signal(const std::atomic<bool>& give_up) {
    const sigset_t set = stop_signals();
    const timespec interval{0, 200'000'000};
    while (!give_up) {
        // Each wait ends after at most 0.2 seconds, so a raised give_up is seen within that time.
        if (sigtimedwait(&set, nullptr, &interval) > 0) {
            return true;
        }
    }
    return false;
}

void ignore_broken_connections() {
    signal(SIGPIPE, SIG_IGN);
}
