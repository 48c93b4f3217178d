// Threads that are created held and run only once released, as the engine's
// workers need them: created first, pinned, then set going together.
#pragma once

#include <cstdint>

using ThreadBody = void (*)(void* argument);

// Opaque handle of one held thread.
struct HeldThread;

// The thread services the engine uses, as one table so that tests can put a
// failing or recording table in its place.
struct ThreadApi {
    // Starts a thread that waits at its gate; nullptr when no thread can be made.
    HeldThread* (*create_held)(ThreadBody body, void* argument);
    // Restricts the thread to the processors named by the mask's bits: bit i
    // names the i-th of the processors that processor_count() counts (here the
    // CPUs the process may run on, so CPU i only where it may use them all).
    // A mask naming none of them is refused; the result is informational only.
    bool (*pin)(HeldThread* thread, uint64_t mask);
    // Opens the gate: the body starts.
    void (*release)(HeldThread* thread);
    // Waits, without time-out, until the bodies of all `count` threads have
    // returned: one wait for the graphics thread, one for all CPU workers.
    void (*wait_all)(HeldThread* const* threads, unsigned count);
    // Frees the handle; the thread must have been waited for.
    void (*close)(HeldThread* thread);
};

const ThreadApi& os_threads();

// The number of CPUs this process may run on, as found at first use.
unsigned processor_count();

// Starts a thread that nobody waits for; false when it cannot be made.
bool start_detached_thread(ThreadBody body, void* argument);
