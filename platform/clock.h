// Local civil time as a calendar record, and the 100-ns count since
// 1601-01-01 00:00 that the stopwatch subtracts.
#pragma once

#include <cstdint>

struct CalendarTime {
    uint16_t year;
    uint16_t month;        // 1 to 12
    uint16_t day_of_week;  // 0 = Sunday
    uint16_t day;          // 1 to 31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Ticks of 100 ns since 1601-01-01 00:00.
using FileTime = uint64_t;

inline constexpr uint64_t ticks_per_millisecond = 10'000;

// Reads the local wall-clock time, to the millisecond.
void read_local_time(CalendarTime& now);

// The system's conversions, as the stopwatch uses them.
// Calendar record to ticks; false for a record that names no valid instant
// (month, day, hour, minute, second or milliseconds out of range, year
// before 1601 or after 30827). The day of the week is not consulted.
bool calendar_to_file_time(const CalendarTime& time, FileTime& ticks);

// Ticks to calendar record; false for counts of 2^63 and above.
bool file_time_to_calendar(FileTime ticks, CalendarTime& time);

// Milliseconds on a clock that only moves forward, from an arbitrary origin;
// for intervals, never for the shown figures.
int64_t monotonic_ms();

void sleep_ms(unsigned milliseconds);
