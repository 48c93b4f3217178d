#include <pthread.h>
#include <sched.h>

#include <algorithm>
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

// The CPUs the process may run on, in order, read once at first use (a
// thread inherits its creator's set, so the run thread reads the process's).
// Masks count within this set, so that a program started on chosen CPUs
// (taskset) pins its workers to those and to no other.
constexpr unsigned mask_bits = 64;

struct ProcessCpus {
    unsigned count = 0;
    int nth[mask_bits] = {};  // the first of them, as many as a mask can name
};

const ProcessCpus& process_cpus() {
    static const ProcessCpus cpus = [] {
        ProcessCpus found;
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            return found;
        }
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                if (found.count < mask_bits) {
                    found.nth[found.count] = cpu;
                }
                ++found.count;
            }
        }
        return found;
    }();
    return cpus;
}

bool pin(HeldThread* held, uint64_t mask) {
    const ProcessCpus& allowed = process_cpus();
    const unsigned named = std::min(allowed.count, mask_bits);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (unsigned bit = 0; bit < named; ++bit) {
        if ((mask >> bit) & 1u) {
            CPU_SET(allowed.nth[bit], &cpus);
        }
    }
    // A mask naming none of them leaves the set empty, which is refused.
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
    return process_cpus().count;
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
