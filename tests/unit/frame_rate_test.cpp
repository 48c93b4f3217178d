/*
 * Tests drive FrameRate through whole simulated tests, and also check the surface-config picker
 * and window centring. start_frame_rate must come first: it zeroes the caller's frame counter and
 * the tick count, and it schedules the first tick one second after the given start time. tick_due
 * answers whether a tick is due at a millisecond time, keeping a fixed one-second grid from that
 * start. count_tick then turns each tick's frame count into a "NFPS" text and zeroes the counter.
 * On the thirtieth tick it stores the truncated average in the result and reports the test over.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "gfx/config_pick.h"
#include "gfx/frame_rate.h"
#include "platform/window_geometry.h"

namespace {

// What serve gathers: one status text per tick, whether count_tick reported the end, and the
// result slot, which count_tick writes only on the last tick.
struct TickResult {
    std::vector<std::u16string> texts;
    bool over = false;
    uint32_t result = 0;
};

// Serves one tick per count, as the frame loop would, until the test is over.
TickResult serve(FrameRate& rate, const std::vector<uint32_t>& counts, uint32_t result = 0) {
    TickResult out;
    out.result = result;
    for (uint32_t count : counts) {
        // A count list longer than the ticks left in the test fails here, so callers pass at most
        // thirty counts in all.
        EXPECT_FALSE(out.over) << "a tick after the test was over";
        uint32_t frames = count;
        // Thirty-two units hold the widest text used here, "1234567FPS", together with its
        // terminator.
        char16_t text[32];
        // The result is passed in pre-seeded so that a test can tell it stayed untouched before
        // the final tick.
        out.over = count_tick(rate, frames, out.result, text, std::size(text));
        out.texts.emplace_back(text);
        // Every tick must hand the frame counter back zeroed, so the next second counts from
        // nothing.
        EXPECT_EQ(frames, 0u);
    }
    return out;
}

// A fresh rate started at time 0; the counter handed to start_frame_rate is not used after the
// start.
TickResult serve_test(const std::vector<uint32_t>& counts, uint32_t result = 0) {
    FrameRate rate{};
    uint32_t frames = 0;
    start_frame_rate(rate, frames, 0);
    return serve(rate, counts, result);
}

// Splits the total evenly over the ticks and puts the remainder on the last one. For example, 1799
// becomes 29 ticks of 59 and a last tick of 59 + 29 = 88.
std::vector<uint32_t> counts_adding_up_to(uint32_t total) {
    std::vector<uint32_t> counts(ticks_per_test, total / ticks_per_test);
    counts.back() += total % ticks_per_test;
    return counts;
}

TEST(FrameRate, AverageOfThirtyTicksIsTruncated) {
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
        uint32_t average;
    };
    // 1000 + 799 = 1799, the same sum as the even split, so the average depends only on the total.
    std::vector<uint32_t> uneven(ticks_per_test, 0);
    uneven[0] = 1000;  // the first interval also covers the set-up
    uneven[29] = 799;
    // 1799 / 30 = 59.97 truncates to 59, and 29 / 30 truncates to 0. Zero frames still ends the
    // test and writes 0.
    const Case cases[] = {
        {"1799 in all", counts_adding_up_to(1799), 59}, {"1799 unevenly", uneven, 59},
        {"1800 in all", counts_adding_up_to(1800), 60}, {"29 in all", counts_adding_up_to(29), 0},
        {"no frame at all", counts_adding_up_to(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 12345 seed shows that the result is overwritten even when the average is 0.
        const TickResult r = serve_test(c.counts, 12345);
        EXPECT_TRUE(r.over);
        EXPECT_EQ(r.result, c.average);
    }
}

TEST(FrameRate, EachTickShowsThePastSecondsFrames) {
    // Each text is the raw count of that tick, with no cap or averaging.
    const TickResult r = serve_test({57, 0, 1234567});
    EXPECT_FALSE(r.over);
    EXPECT_EQ(r.result, 0u);  // untouched before the 30th tick
    EXPECT_EQ(r.texts, (std::vector<std::u16string>{u"57FPS", u"0FPS", u"1234567FPS"}));
}

TEST(FrameRate, OnlyTheThirtiethTickEndsTheTest) {
    FrameRate rate{};
    uint32_t frames = 0;
    start_frame_rate(rate, frames, 0);
    // Both serve calls share one rate, so the tick count carries across them. Twenty-nine ticks
    // leave the seeded 7, and the thirtieth writes 300 / 30 = 10.
    const TickResult first = serve(rate, std::vector<uint32_t>(29, 10), 7);
    EXPECT_FALSE(first.over);
    EXPECT_EQ(first.result, 7u);
    const TickResult last = serve(rate, {10}, 7);
    EXPECT_TRUE(last.over);
    EXPECT_EQ(last.result, 10u);
}

TEST(FrameRate, ASecondTestStartsFromZero) {
    FrameRate rate{};
    uint32_t frames = 0;
    start_frame_rate(rate, frames, 0);
    EXPECT_TRUE(serve(rate, counts_adding_up_to(1799)).over);

    frames = 42;  // whatever the counters hold, a new test clears them
    // Restarting at 5000 also restarts the tick count, as the thirty ticks that follow show.
    start_frame_rate(rate, frames, 5000);
    EXPECT_EQ(frames, 0u);
    // The first tick after a start at 5000 is due at exactly 6000, not before.
    EXPECT_FALSE(tick_due(rate, 5999));
    EXPECT_TRUE(tick_due(rate, 6000));
    const TickResult second = serve(rate, {3});
    EXPECT_FALSE(second.over);
    EXPECT_EQ(second.texts, std::vector<std::u16string>{u"3FPS"});
    EXPECT_TRUE(serve(rate, std::vector<uint32_t>(29, 3)).over);
}

// The times at which a frame loop polling at the given instants serves ticks.
std::vector<int64_t> ticks_served(int64_t start, const std::vector<int64_t>& polls) {
    FrameRate rate{};
    uint32_t frames = 0;
    start_frame_rate(rate, frames, start);
    std::vector<int64_t> served;
    for (int64_t now : polls) {
        // A true answer consumes the due tick, so repeated polls at the same instant serve it only
        // once.
        if (tick_due(rate, now)) {
            served.push_back(now);
        }
    }
    return served;
}

TEST(FrameRate, TicksKeepAOneSecondGridAndNeverPileUp) {
    struct Case {
        const char* name;
        std::vector<int64_t> polls;
        std::vector<int64_t> served;
    };
    // "served late" keeps the grid from the start: a tick at 1300 does not move the next one from
    // 2000. "one slow frame" serves one tick at 5500 and the next at 6000, not at 5600.
    const Case cases[] = {
        {"polled often", {999, 1000, 1001, 1999, 2000, 2500, 3000}, {1000, 2000, 3000}},
        // A late tick does not push the later ones back.
        {"served late", {1300, 1400, 2000, 2999, 3000}, {1300, 2000, 3000}},
        // A frame of several seconds yields one tick; the missed ones merge.
        {"one slow frame", {1000, 5500, 5600, 5999, 6000}, {1000, 5500, 6000}},
        {"slow every time", {2500, 5000, 7500, 10000}, {2500, 5000, 7500, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ticks_served(0, c.polls), c.served);
    }
}

TEST(SurfaceConfig, PicksTheSmallestDepthOfAtLeastSixteenBits) {
    // The case names show what the first three flags and the colour bits mean: a window flag,
    // colour that is not indexed, double buffering, and 24 colour bits. depth_bits is last.
    constexpr SurfaceConfig fit{true, true, true, 24, 16};
    auto with_depth = [](SurfaceConfig c, int depth) {
        c.depth_bits = depth;
        return c;
    };
    struct Case {
        const char* name;
        std::vector<SurfaceConfig> offered;
        int pick;
    };
    // The picker returns the index of the offered config with the smallest depth of at least 16,
    // the earliest on a tie, or -1. In "deepest first" that is index 2, depth 16.
    const Case cases[] = {
        // The display offers the deepest depth buffers first.
        {"deepest first", {with_depth(fit, 32), with_depth(fit, 24), fit}, 2},
        {"equals keep the offered order", {with_depth(fit, 24), fit, fit}, 1},
        {"too shallow", {with_depth(fit, 0), with_depth(fit, 8), with_depth(fit, 24)}, 2},
        {"single-buffered", {{true, true, false, 24, 16}, with_depth(fit, 24)}, 1},
        {"colour index", {{true, false, true, 24, 16}, with_depth(fit, 24)}, 1},
        {"no window", {{false, true, true, 24, 16}, with_depth(fit, 24)}, 1},
        {"15-bit colour", {{true, true, true, 15, 16}, {true, true, true, 16, 24}}, 1},
        {"none fits", {{true, true, false, 24, 16}, with_depth(fit, 8)}, -1},
        {"none offered", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "none offered" case passes the data of an empty vector with a count of 0 and expects
        // -1.
        EXPECT_EQ(pick_surface_config(c.offered.data(), static_cast<int>(c.offered.size())),
                  c.pick);
    }
}

// Each half is truncated before the subtraction: 1023 / 2 = 511 minus 800 / 2 = 400 gives 111, and
// 384 minus 601 / 2 = 300 gives 84. A wider window gives a negative origin, 320 - 400 = -80.
TEST(WindowGeometry, CentresByTruncatedHalvesWithoutClamping) {
    struct Case {
        int screen, window, origin;
    };
    const Case cases[] = {
        {1024, 800, 112}, {768, 600, 84},   // the usual screen
        {640, 800, -80},  {480, 600, -60},  // smaller than the window: off both sides
        {1023, 800, 111}, {768, 601, 84},   // each half truncated on its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_origin(c.screen, c.window), c.origin) << c.screen << " " << c.window;
    }
}

}  // namespace
