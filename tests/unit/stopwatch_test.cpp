/*
 * Tests Stopwatch with the scripted clock and once with the real one. With read_clock pointed at
 * scripted_clock::read, start takes the first scripted reading and stop the second. Stop reports
 * milliseconds within one day and fails when the end comes before the start. seeded_start is
 * checked to reseed the random generator from the reading's millisecond field.
 */
#include <gtest/gtest.h>

#include "bench/stopwatch.h"
#include "calendar_record.h"
#include "platform/random.h"
#include "scripted_clock.h"

namespace {

struct Span {
    const char* name;
    CalendarTime start;
    CalendarTime end;
    bool succeeds;
    uint32_t elapsed_ms;
};

// Only the time of day counts: 23:59:59.900 to 00:00:00.100 is 200 ms, and one day and 5 ms leaves
// 5. An end 1 ms before the start on the same day fails.
TEST(Stopwatch, ElapsedMillisecondsModuloOneDay) {
    const Span spans[] = {
        {"same tick", at(2026, 12, 12, 9, 0, 0, 7), at(2026, 12, 12, 9, 0, 0, 7), true, 0},
        {"quarter second", at(2026, 12, 12, 9, 0, 0, 900), at(2026, 12, 12, 9, 0, 1, 150), true,
         250},
        {"one minute", at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 1, 0, 0), true, 60'000},
        {"over midnight", at(2026, 12, 12, 23, 59, 59, 900), at(2026, 12, 13, 0, 0, 0, 100), true,
         200},
        {"one day and 5 ms", at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 13, 9, 0, 0, 5), true, 5},
        {"end before start", at(2026, 12, 12, 9, 0, 0, 1), at(2026, 12, 12, 9, 0, 0, 0), false, 0},
    };
    for (const Span& s : spans) {
        scripted_clock::script({s.start, s.end});
        Stopwatch watch;
        watch.read_clock = scripted_clock::read;
        watch.start();
        // An odd starting value; elapsed is only checked when stop succeeds.
        uint32_t elapsed = 12345;
        EXPECT_EQ(watch.stop(elapsed), s.succeeds) << s.name;
        if (s.succeeds) {
            EXPECT_EQ(elapsed, s.elapsed_ms) << s.name;
        }
    }
}

TEST(Stopwatch, SeededStartSeedsWithTheMillisecondField) {
    random_seed(437);
    // The sequence that seed 437 gives is recorded, then the seed is moved to 1, so a match can
    // only come from seeded_start.
    const int expected[3] = {random_next(), random_next(), random_next()};
    random_seed(1);

    scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 437)});
    Stopwatch watch;
    watch.read_clock = scripted_clock::read;
    watch.seeded_start();
    EXPECT_EQ(random_next(), expected[0]);
    EXPECT_EQ(random_next(), expected[1]);
    EXPECT_EQ(random_next(), expected[2]);
}

TEST(Stopwatch, RealClockMeasuresASleep) {
    Stopwatch watch;
    watch.start();
    sleep_ms(30);
    uint32_t elapsed = 0;
    ASSERT_TRUE(watch.stop(elapsed));
    // 29 rather than 30 leaves room for the clock's rounding.
    EXPECT_GE(elapsed, 29u);
}

}  // namespace
