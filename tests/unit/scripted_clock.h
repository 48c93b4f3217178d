// A clock that yields a fixed list of readings, one per call.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/clock.h"

namespace scripted_clock {

// Readings handed out in order by read; script replaces them and rewinds the position.
inline std::vector<CalendarTime> readings;
inline size_t next_reading = 0;

// Rewinding here lets each test, or each case in a loop, start from the first reading it scripted.
inline void script(std::vector<CalendarTime> r) {
    readings = std::move(r);
    next_reading = 0;
}

// Because at() is used, a call past the last scripted reading throws std::out_of_range instead of
// reading past the end.
inline void read(CalendarTime& now) { now = readings.at(next_reading++); }

// Year and month are fixed, and the value-initialization leaves any other CalendarTime field at
// zero.
inline CalendarTime at(int day, int hour, int minute, int second, int ms) {
    CalendarTime t{};
    t.year = 2026;
    t.month = 12;
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    t.milliseconds = static_cast<uint16_t>(ms);
    return t;
}

}  // namespace scripted_clock
