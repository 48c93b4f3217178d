#include "recording_threads.h"

#include <algorithm>
#include <mutex>

namespace recording_threads {
namespace {

std::mutex lock;
std::vector<uint64_t> pinned;
std::vector<unsigned> refused_numbers;
unsigned creations = 0;

HeldThread* create(ThreadBody body, void* argument) {
    {
        std::lock_guard guard(lock);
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

}  // namespace

void reset(std::vector<unsigned> refused) {
    std::lock_guard guard(lock);
    pinned.clear();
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

const ThreadApi& api() {
    static const ThreadApi table{create, pin, os_threads().release, os_threads().wait,
                                 os_threads().close};
    return table;
}

}  // namespace recording_threads
