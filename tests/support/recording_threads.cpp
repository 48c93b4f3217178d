/*
 * Wraps the platform's real thread table: creation, pinning and waiting record what they are asked
 * under one mutex and then forward to os_threads(), while release and close are the real
 * functions. Creation numbers count every request from 0, refused or not, and a refused number
 * returns nullptr without starting a thread. Calls may come from several threads, so every read
 * returns a copy taken under the lock.
 */
#include "recording_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace recording_threads {
namespace {

std::mutex lock;
std::vector<uint64_t> pinned;
std::vector<unsigned> refused_numbers;
unsigned creations = 0;
std::vector<unsigned> wait_counts;

HeldThread* create(ThreadBody body, void* argument) {
    {
        std::lock_guard guard(lock);
        // The number is taken before the check, so refusing creation 1 still leaves the next
        // creation numbered 2.
        const unsigned number = creations++;
        if (std::find(refused_numbers.begin(), refused_numbers.end(), number) !=
            refused_numbers.end()) {
            return nullptr;
        }
    }
    return os_threads().create_held(body, argument);
}

bool pin(HeldThread* thread, uint64_t mask) {
    {
        std::lock_guard guard(lock);
        pinned.push_back(mask);
    }
    return os_threads().pin(thread, mask);
}

// Every thread waited for must exist: a wait over an empty slot would end at
// once on Windows.
void wait_all(HeldThread* const* threads, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_NE(threads[i], nullptr) << "a wait over an empty slot";
    }
    {
        std::lock_guard guard(lock);
        wait_counts.push_back(count);
    }
    os_threads().wait_all(threads, count);
}

}  // namespace

void reset(std::vector<unsigned> refused) {
    std::lock_guard guard(lock);
    pinned.clear();
    wait_counts.clear();
    refused_numbers = std::move(refused);
    creations = 0;
}

std::vector<uint64_t> pins() {
    std::lock_guard guard(lock);
    return pinned;
}

unsigned created() {
    std::lock_guard guard(lock);
    return creations;
}

std::vector<unsigned> waits() {
    std::lock_guard guard(lock);
    return wait_counts;
}

const ThreadApi& api() {
    static const ThreadApi table{create, pin, os_threads().release, wait_all, os_threads().close};
    return table;
}

}  // namespace recording_threads
