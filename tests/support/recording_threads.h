// A thread table of real threads that records every pin, in order, and
// refuses the creations it is told to.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/threads.h"

namespace recording_threads {

// Forgets the pins and the count of creations; from now on the creations
// with these numbers (counted from 0) fail.
void reset(std::vector<unsigned> refused = {});

// The masks pinned so far; each is also passed on to the real threads.
std::vector<uint64_t> pins();
// How many creations were asked for, refused ones included.
unsigned created();
// The thread count of each wait, in order.
std::vector<unsigned> waits();

// Creation, pinning and waiting as above; release and close are the real ones.
const ThreadApi& api();

}  // namespace recording_threads
