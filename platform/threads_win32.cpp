#include "platform/threads_win32.h"

#include <bit>
#include <new>

#include "platform/threads.h"

struct HeldThread {
    HANDLE handle;
    ThreadBody body;
    void* argument;
};

namespace {

DWORD WINAPI run_held(LPVOID raw) {
    const auto* held = static_cast<const HeldThread*>(raw);
    held->body(held->argument);
    return 0;
}

// Suspended, so that it runs nothing before it is pinned and released.
HeldThread* create_held(ThreadBody body, void* argument) {
    auto* held = new (std::nothrow) HeldThread{nullptr, body, argument};
    if (held == nullptr) {
        return nullptr;
    }
    held->handle = CreateThread(nullptr, 0, run_held, held, CREATE_SUSPENDED, nullptr);
    if (held->handle == nullptr) {
        delete held;
        return nullptr;
    }
    return held;
}

// The processors the process may run on, read once at first use: a program
// started on chosen processors (start /affinity) counts those and pins its
// workers to them only. 0 where the system does not answer.
DWORD_PTR process_mask() {
    static const DWORD_PTR mask = [] {
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
    }();
    return mask;
}

bool pin(HeldThread* held, uint64_t mask) {
    const DWORD_PTR named = system_mask(process_mask(), mask);
    // A mask naming none of them is refused, as the system would refuse a
    // processor outside the process's mask.
    return named != 0 && SetThreadAffinityMask(held->handle, named) != 0;
}

void release(HeldThread* held) {
    ResumeThread(held->handle);
}

void wait_all(HeldThread* const* threads, unsigned count) {
    // One wait for all, in batches of what a single wait can take.
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    while (count > 0) {
        const unsigned batch = count < MAXIMUM_WAIT_OBJECTS ? count : MAXIMUM_WAIT_OBJECTS;
        for (unsigned i = 0; i < batch; ++i) {
            handles[i] = threads[i]->handle;
        }
        WaitForMultipleObjects(batch, handles, TRUE, INFINITE);
        threads += batch;
        count -= batch;
    }
}

void close(HeldThread* held) {
    CloseHandle(held->handle);
    delete held;
}

struct DetachedStart {
    ThreadBody body;
    void* argument;
};

DWORD WINAPI run_detached(LPVOID raw) {
    const DetachedStart start = *static_cast<DetachedStart*>(raw);
    delete static_cast<DetachedStart*>(raw);
    start.body(start.argument);
    return 0;
}

}  // namespace

const ThreadApi& os_threads() {
    static const ThreadApi api{create_held, pin, release, wait_all, close};
    return api;
}

unsigned processors_in(DWORD_PTR process_mask) {
    return static_cast<unsigned>(std::popcount(process_mask));
}

DWORD_PTR system_mask(DWORD_PTR process_mask, uint64_t mask) {
    // A mask has no more bits than a process mask can have processors.
    DWORD_PTR named = 0;
    DWORD_PTR left = process_mask;
    for (unsigned bit = 0; left != 0; ++bit) {
        const DWORD_PTR processor = DWORD_PTR{1} << std::countr_zero(left);
        left &= ~processor;
        if ((mask >> bit) & 1u) {
            named |= processor;
        }
    }
    return named;
}

unsigned processor_count() {
    return processors_in(process_mask());
}

bool start_detached_thread(ThreadBody body, void* argument) {
    auto* start = new (std::nothrow) DetachedStart{body, argument};
    if (start == nullptr) {
        return false;
    }
    const HANDLE thread = CreateThread(nullptr, 0, run_detached, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}
