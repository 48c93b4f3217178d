/*
 * Serves the clock interface on POSIX. Wall time comes from CLOCK_REALTIME, broken into local time
 * by localtime_r, and intervals come from CLOCK_MONOTONIC. Sleeps go through the standard thread
 * library. Calendar conversions go to the plain Gregorian arithmetic.
 */
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/calendar.h"
#include "platform/clock.h"

void read_local_time(CalendarTime& now) {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    now.year = static_cast<uint16_t>(local.tm_year + 1900);
    now.month = static_cast<uint16_t>(local.tm_mon + 1);
    now.day_of_week = static_cast<uint16_t>(local.tm_wday);
    now.day = static_cast<uint16_t>(local.tm_mday);
    now.hour = static_cast<uint16_t>(local.tm_hour);
    now.minute = static_cast<uint16_t>(local.tm_min);
    // A leap second reads as the last second of the minute.
    now.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Nanoseconds are cut to whole milliseconds, 0 to 999.
    now.milliseconds = static_cast<uint16_t>(wall.tv_nsec / 1'000'000);
}

// The system has no calendar conversion of its own.
bool calendar_to_file_time(const CalendarTime& time, FileTime& ticks) {
    return gregorian_to_file_time(time, ticks);
}

bool file_time_to_calendar(FileTime ticks, CalendarTime& time) {
    return file_time_to_gregorian(ticks, time);
}

int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds become milliseconds, and the nanoseconds add their cut-down milliseconds. The
    // origin is whatever the monotonic clock counts from.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void sleep_ms(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
