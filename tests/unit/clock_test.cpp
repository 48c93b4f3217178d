#include <gtest/gtest.h>

#include "calendar.h"
#include "platform/clock.h"

namespace {

TEST(Clock, KnownInstants) {
    FileTime ticks = 0;
    ASSERT_TRUE(calendar_to_file_time(at(1601, 1, 1), ticks));
    EXPECT_EQ(ticks, 0u);
    ASSERT_TRUE(calendar_to_file_time(at(1970, 1, 1), ticks));
    EXPECT_EQ(ticks, 116'444'736'000'000'000u);  // the Unix epoch in file-time units
    ASSERT_TRUE(calendar_to_file_time(at(2026, 12, 12, 17, 40, 32, 5), ticks));
    CalendarTime back{};
    ASSERT_TRUE(file_time_to_calendar(ticks, back));
    EXPECT_EQ(back.day_of_week, 6);  // a Saturday
}

TEST(Clock, RoundTripsAcrossBoundaries) {
    const CalendarTime cases[] = {
        at(1601, 1, 1),
        at(1699, 12, 31, 23, 59, 59, 999),
        at(1900, 2, 28, 23, 59, 59, 999),  // 1900 has no leap day
        at(1900, 3, 1),
        at(2000, 2, 29, 12, 0, 0, 1),  // 2000 has one
        at(2000, 12, 31, 23, 59, 59, 999),
        at(2001, 1, 1),
        at(2024, 2, 29),
        at(2026, 1, 31, 8, 30, 15, 250),
        at(2026, 3, 1),
        at(30827, 12, 31, 23, 59, 59, 999),
    };
    FileTime previous = 0;
    for (const CalendarTime& c : cases) {
        FileTime ticks = 0;
        ASSERT_TRUE(calendar_to_file_time(c, ticks)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_GE(ticks, previous);
        previous = ticks;
        CalendarTime back{};
        ASSERT_TRUE(file_time_to_calendar(ticks, back));
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.hour, c.hour);
        EXPECT_EQ(back.minute, c.minute);
        EXPECT_EQ(back.second, c.second);
        EXPECT_EQ(back.milliseconds, c.milliseconds);
    }
    // The last millisecond of a leap day is followed by the first of March.
    FileTime leap_end = 0;
    ASSERT_TRUE(calendar_to_file_time(at(2024, 2, 29, 23, 59, 59, 999), leap_end));
    CalendarTime next{};
    ASSERT_TRUE(file_time_to_calendar(leap_end + ticks_per_millisecond, next));
    EXPECT_EQ(next.month, 3);
    EXPECT_EQ(next.day, 1);
}

TEST(Clock, RefusesInvalidRecordsAndHugeCounts) {
    const CalendarTime invalid[] = {
        at(1600, 12, 31),
        at(2023, 2, 29),
        at(2024, 2, 30),
        at(2026, 13, 1),
        at(2026, 0, 1),
        at(2026, 4, 31),
        at(2026, 1, 0),
        at(2026, 1, 1, 24),
        at(2026, 1, 1, 0, 60),
        at(2026, 1, 1, 0, 0, 60),
        at(2026, 1, 1, 0, 0, 0, 1000),
    };
    for (const CalendarTime& c : invalid) {
        FileTime ticks = 0;
        EXPECT_FALSE(calendar_to_file_time(c, ticks)) << c.year << "-" << c.month << "-" << c.day;
    }
    CalendarTime t{};
    EXPECT_FALSE(file_time_to_calendar(uint64_t{1} << 63, t));
    EXPECT_FALSE(file_time_to_calendar(~uint64_t{0}, t));
    EXPECT_TRUE(file_time_to_calendar((uint64_t{1} << 63) - 1, t));
}

TEST(Clock, LocalTimeIsAValidRecord) {
    CalendarTime now{};
    read_local_time(now);
    FileTime ticks = 0;
    EXPECT_TRUE(calendar_to_file_time(now, ticks));
    EXPECT_GE(now.year, 2024);
}

}  // namespace
