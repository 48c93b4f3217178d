#include "bench/stopwatch.h"

#include "platform/random.h"

namespace {

// The local clock always yields a valid record, so the conversion is taken
// as it comes.
FileTime to_ticks(const CalendarTime& time) {
    FileTime ticks = 0;
    calendar_to_file_time(time, ticks);
    return ticks;
}

}  // namespace

uint32_t elapsed_milliseconds(const CalendarTime& difference) {
    return ((uint32_t{difference.hour} * 60u + difference.minute) * 60u + difference.second) *
               1000u +
           difference.milliseconds;
}

void Stopwatch::start() {
    read_clock(start_time);
    start_ticks = to_ticks(start_time);
}

void Stopwatch::seeded_start() {
    read_clock(start_time);
    random_seed(start_time.milliseconds);
    start_ticks = to_ticks(start_time);
}

bool Stopwatch::stop(uint32_t& elapsed_ms) {
    read_clock(end_time);
    end_ticks = to_ticks(end_time);
    // Unsigned: an end before the start wraps to 2^63 or more, which the
    // conversion refuses.
    difference_ticks = end_ticks - start_ticks;
    if (!file_time_to_calendar(difference_ticks, difference)) {
        return false;
    }
    elapsed_ms = elapsed_milliseconds(difference);
    return true;
}
