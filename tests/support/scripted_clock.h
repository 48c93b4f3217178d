// A clock that yields a fixed list of readings, one per call.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/clock.h"

namespace scripted_clock {

inline std::vector<CalendarTime> readings;
inline size_t next_reading = 0;

inline void script(std::vector<CalendarTime> r) {
    readings = std::move(r);
    next_reading = 0;
}

inline void read(CalendarTime& now) {
    now = readings.at(next_reading++);
}

}  // namespace scripted_clock
