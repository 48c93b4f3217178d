#include <pthread.h>
#include <sched.h>

#include <new>

#include "platform/threads.h"

struct HeldThread {
    pthread_t thread;
    ThreadBody body;
    void* argument;
    pthread_mutex_t gate_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t gate_opened = PTHREAD_COND_INITIALIZER;
    bool released = false;
};

namespace {

void* run_when_released(void* raw) {
    auto* held = static_cast<HeldThread*>(raw);
    pthread_mutex_lock(&held->gate_lock);
    while (!held->released) {
        pthread_cond_wait(&held->gate_opened, &held->gate_lock);
    }
    pthread_mutex_unlock(&held->gate_lock);
    held->body(held->argument);
    return nullptr;
}

HeldThread* create_held(ThreadBody body, void* argument) {
    auto* held = new (std::nothrow) HeldThread{};
    if (held == nullptr) {
        return nullptr;
    }
    held->body = body;
    held->argument = argument;
    if (pthread_create(&held->thread, nullptr, run_when_released, held) != 0) {
        delete held;
        return nullptr;
    }
    return held;
}

bool pin(HeldThread* held, uint64_t mask) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (unsigned cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u) {
            CPU_SET(cpu, &cpus);
        }
    }
    return pthread_setaffinity_np(held->thread, sizeof cpus, &cpus) == 0;
}

void release(HeldThread* held) {
    pthread_mutex_lock(&held->gate_lock);
    held->released = true;
    pthread_cond_signal(&held->gate_opened);
    pthread_mutex_unlock(&held->gate_lock);
}

void wait_all(HeldThread* const* threads, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        pthread_join(threads[i]->thread, nullptr);
    }
}

void close(HeldThread* held) {
    pthread_cond_destroy(&held->gate_opened);
    pthread_mutex_destroy(&held->gate_lock);
    delete held;
}

struct DetachedStart {
    ThreadBody body;
    void* argument;
};

void* run_detached(void* raw) {
    DetachedStart start = *static_cast<DetachedStart*>(raw);
    delete static_cast<DetachedStart*>(raw);
    start.body(start.argument);
    return nullptr;
}

}  // namespace

const ThreadApi& os_threads() {
    static const ThreadApi api{create_held, pin, release, wait_all, close};
    return api;
}

unsigned processor_count() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return 0;
    }
    return static_cast<unsigned>(CPU_COUNT(&cpus));
}

bool start_detached_thread(ThreadBody body, void* argument) {
    auto* start = new (std::nothrow) DetachedStart{body, argument};
    if (start == nullptr) {
        return false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, run_detached, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        delete start;
    }
    return started;
}
