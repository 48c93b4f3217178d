#include <windows.h>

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

bool pin(HeldThread* held, uint64_t mask) {
    // A mask wider than the system's names no processor that exists.
    if (mask != static_cast<DWORD_PTR>(mask)) {
        return false;
    }
    return SetThreadAffinityMask(held->handle, static_cast<DWORD_PTR>(mask)) != 0;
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

unsigned processor_count() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors;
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
