/*
 * Converts between the portable CalendarTime and the Windows SYSTEMTIME and FILETIME forms, reads
 * the local wall-clock time, and gives a millisecond count from the performance counter, alongside
 * a plain sleep.
 */
#include <windows.h>

#include "platform/clock.h"

// CalendarTime mirrors SYSTEMTIME field by field.
static_assert(sizeof(CalendarTime) == sizeof(SYSTEMTIME));

namespace {

SYSTEMTIME to_system_time(const CalendarTime& time) {
    // The brace order follows SYSTEMTIME's own field order, with day_of_week before day, so
    // swapping two fields here would still compile but fill the wrong members.
    return SYSTEMTIME{time.year, time.month,  time.day_of_week, time.day,
                      time.hour, time.minute, time.second,      time.milliseconds};
}

CalendarTime to_calendar(const SYSTEMTIME& time) {
    return CalendarTime{time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                        time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

}  // namespace

void read_local_time(CalendarTime& now) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    now = to_calendar(local);
}

bool calendar_to_file_time(const CalendarTime& time, FileTime& ticks) {
    const SYSTEMTIME system = to_system_time(time);
    FILETIME file;
    if (!SystemTimeToFileTime(&system, &file)) {
        return false;
    }
    // FILETIME keeps its 64-bit tick count as two 32-bit halves, so the high half is shifted up
    // and the low half OR-ed in. On failure, ticks is left untouched.
    ticks = uint64_t{file.dwHighDateTime} << 32 | file.dwLowDateTime;
    return true;
}

bool file_time_to_calendar(FileTime ticks, CalendarTime& time) {
    // The low half comes first, as FILETIME declares it, and each cast keeps the bottom 32 bits.
    const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME system;
    if (!FileTimeToSystemTime(&file, &system)) {
        return false;
    }
    time = to_calendar(system);
    return true;
}

int64_t monotonic_ms() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    // Example: with a frequency of 10000000 and a counter of 25000001, the result is 2 * 1000 +
    // 5000001 * 1000 / 10000000 = 2500 ms.
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return now.QuadPart / frequency.QuadPart * 1000 +
           now.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart;
}

void sleep_ms(unsigned milliseconds) {
    Sleep(milliseconds);
}
