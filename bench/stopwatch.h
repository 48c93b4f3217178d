// Elapsed wall-clock time in whole milliseconds, taken modulo one day.
#pragma once

#include <cstdint>

#include "platform/clock.h"

struct Stopwatch {
    // Where the readings come from; tests put a scripted clock here.
    void (*read_clock)(CalendarTime& now) = read_local_time;

    CalendarTime start_time{};
    FileTime start_ticks = 0;
    CalendarTime end_time{};
    FileTime end_ticks = 0;
    FileTime difference_ticks = 0;
    CalendarTime difference{};

    void start();
    // Like start, and seeds the calling thread's generator with the reading's
    // millisecond field (0 to 999).
    void seeded_start();
    // False when the end lies before the start.
    bool stop(uint32_t& elapsed_ms);
};

// The millisecond count of a calendar difference, ignoring its date fields.
uint32_t elapsed_milliseconds(const CalendarTime& difference);
