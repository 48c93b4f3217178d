// Calendar arithmetic on the proleptic Gregorian calendar, counted in days
// since 1601-01-01, the first day of a 400-year cycle.
#include "platform/calendar.h"

namespace {

// A tick is 100 ns, so a day is 864,000,000,000 ticks.
constexpr uint64_t ticks_per_second = 10'000'000;
constexpr uint64_t ticks_per_day = 86'400 * ticks_per_second;
constexpr int64_t days_per_era = 146'097;  // 400 years

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Days from 1601-01-01 to the given date, by whole eras, years and months.
int64_t days_since_1601(int year, int month, int day) {
    const int years = year - 1601;
    const int eras = years / 400;
    const int y = years % 400;  // years into the era, 0 to 399
    // The era begins the year after 1600, so its 4th, 100th and 400th years are 1604, 1700 and
    // 2000. That makes y/4 − y/100 + y/400 the count of leap days in its first y years: for y =
    // 100 it is 25 − 1 + 0 = 24.
    int64_t days = eras * days_per_era + y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) {
        days += days_in_month(year, m);
    }
    return days + day - 1;
}

}  // namespace

bool gregorian_to_file_time(const CalendarTime& time, FileTime& ticks) {
    // Fields are checked from left to right and the check stops at the first failure, so
    // days_in_month is reached only with a month of 1 to 12.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > days_in_month(time.year, time.month) || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.milliseconds > 999) {
        return false;
    }
    const uint64_t days = static_cast<uint64_t>(days_since_1601(time.year, time.month, time.day));
    const uint64_t seconds = (time.hour * 60u + time.minute) * 60u + time.second;
    ticks = days * ticks_per_day + seconds * ticks_per_second +
            time.milliseconds * ticks_per_millisecond;
    return true;
}

bool file_time_to_gregorian(FileTime ticks, CalendarTime& time) {
    // Refused per the contract. Below 2^63 every day count fits in int64_t.
    if (ticks >= (uint64_t{1} << 63)) {
        return false;
    }
    int64_t days = static_cast<int64_t>(ticks / ticks_per_day);
    const uint64_t in_day = ticks % ticks_per_day;

    // 1601-01-01 was a Monday.
    time.day_of_week = static_cast<uint16_t>((days + 1) % 7);

    // Whole eras go first, then single years and months come off the remainder. For example, day
    // 146,097 is era 1 with remainder 0, giving 2001-01-01.
    int year = 1601 + static_cast<int>(days / days_per_era) * 400;
    days %= days_per_era;
    for (int length = is_leap(year) ? 366 : 365; days >= length;
         length = is_leap(year) ? 366 : 365) {
        days -= length;
        ++year;
    }
    int month = 1;
    while (days >= days_in_month(year, month)) {
        days -= days_in_month(year, month);
        ++month;
    }
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(days + 1);

    // The time of day is cut to whole milliseconds, and the sub-millisecond ticks are dropped.
    const uint64_t milliseconds = in_day / ticks_per_millisecond;
    time.milliseconds = static_cast<uint16_t>(milliseconds % 1000);
    time.second = static_cast<uint16_t>(milliseconds / 1000 % 60);
    time.minute = static_cast<uint16_t>(milliseconds / 60'000 % 60);
    time.hour = static_cast<uint16_t>(milliseconds / 3'600'000);
    return true;
}
