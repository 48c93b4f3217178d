#include <gtest/gtest.h>

#include <string>

#include "calendar_record.h"
#include "platform/calendar.h"
#include "platform/clock.h"

namespace {

// The conversions the stopwatch uses are the system's where it has them; the
// portable arithmetic stands in elsewhere. Both must give the same answers.
struct Conversions {
    const char* name;
    bool (*to_ticks)(const CalendarTime&, FileTime&);
    bool (*to_calendar)(FileTime, CalendarTime&);
};

const Conversions conversions[] = {
    {"system", calendar_to_file_time, file_time_to_calendar},
    {"arithmetic", gregorian_to_file_time, file_time_to_gregorian},
};

class Clock : public ::testing::TestWithParam<Conversions> {
  protected:
    bool to_ticks(const CalendarTime& time, FileTime& ticks) const {
        return GetParam().to_ticks(time, ticks);
    }
    bool to_calendar(FileTime ticks, CalendarTime& time) const {
        return GetParam().to_calendar(ticks, time);
    }
};

std::string conversion_name(const ::testing::TestParamInfo<Conversions>& conversion) {
    return conversion.param.name;
}

INSTANTIATE_TEST_SUITE_P(Both, Clock, ::testing::ValuesIn(conversions), conversion_name);

TEST_P(Clock, KnownInstants) {
    FileTime ticks = 0;
    ASSERT_TRUE(to_ticks(at(1601, 1, 1), ticks));
    EXPECT_EQ(ticks, 0u);
    ASSERT_TRUE(to_ticks(at(1970, 1, 1), ticks));
    EXPECT_EQ(ticks, 116'444'736'000'000'000u);  // the Unix epoch in file-time units
    ASSERT_TRUE(to_ticks(at(2026, 12, 12, 17, 40, 32, 5), ticks));
    CalendarTime back{};
    ASSERT_TRUE(to_calendar(ticks, back));
    EXPECT_EQ(back.day_of_week, 6);  // a Saturday
}

TEST_P(Clock, RoundTripsAcrossBoundaries) {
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
        ASSERT_TRUE(to_ticks(c, ticks)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_GE(ticks, previous);
        previous = ticks;
        CalendarTime back{};
        ASSERT_TRUE(to_calendar(ticks, back));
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
    ASSERT_TRUE(to_ticks(at(2024, 2, 29, 23, 59, 59, 999), leap_end));
    CalendarTime next{};
    ASSERT_TRUE(to_calendar(leap_end + ticks_per_millisecond, next));
    EXPECT_EQ(next.month, 3);
    EXPECT_EQ(next.day, 1);
}

// The stopwatch's failure: a difference of 2^63 or more.
TEST_P(Clock, RefusesHugeCounts) {
    CalendarTime t{};
    EXPECT_FALSE(to_calendar(uint64_t{1} << 63, t));
    EXPECT_FALSE(to_calendar(~uint64_t{0}, t));
    EXPECT_TRUE(to_calendar((uint64_t{1} << 63) - 1, t));
}

// Our own arithmetic checks every field. (What a system refuses is its own
// affair: Wine takes 29 February of any year. The stopwatch converts only
// clock readings.)
TEST(Calendar, RefusesInvalidRecords) {
    const CalendarTime invalid[] = {
        at(1600, 12, 31), at(2023, 2, 29), at(2024, 2, 30), at(2026, 13, 1), at(2026, 0, 1),
        at(2026, 4, 31),  at(2026, 1, 0),  at(2026, 1, 1, 24), at(2026, 1, 1, 0, 60),
        at(2026, 1, 1, 0, 0, 60), at(2026, 1, 1, 0, 0, 0, 1000),
    };
    for (const CalendarTime& c : invalid) {
        FileTime ticks = 0;
        EXPECT_FALSE(gregorian_to_file_time(c, ticks)) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LocalClock, ReadsAValidRecord) {
    CalendarTime now{};
    read_local_time(now);
    FileTime ticks = 0;
    EXPECT_TRUE(calendar_to_file_time(now, ticks));
    EXPECT_GE(now.year, 2024);
}

}  // namespace
