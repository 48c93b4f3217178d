/*
 * Checks score and layout arithmetic against worked tables: compute_scores' five scores as
 * format_score prints them, the centred window position and the dialog-unit-to-pixel conversion.
 * Each row carries its inputs and expected results, and SCOPED_TRACE or a streamed name says which
 * row failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/layout.h"
#include "app/scores.h"

namespace {

// The u16string is built from the buffer up to its first null character.
std::u16string score_text(double score) {
    char16_t text[score_text_capacity];
    format_score(text, score);
    return text;
}

struct ScoreCase {
    const char* name;
    RunResults results;
    std::u16string cpu, memory, disk, display, total;
};

TEST(Scores, FieldTextsFollowTheUnsigned32BitArithmetic) {
    const ScoreCase cases[] = {
        {"typical run",
         {30000, 2500, 3000, 9000, 9500, 4000, 3000, 60},
         u"8637.000000",
         u"8637.600000",
         u"8639.300000",
         u"60000.000000",
         u"214784.750000"},
        {"no time at all, no frames: total is a quarter of ten times the other three",
         {0, 0, 0, 0, 0, 0, 0, 0},
         u"8640.000000",
         u"8640.000000",
         u"8640.000000",
         u"0.000000",
         u"64800.000000"},
        {"a sum one past a day wraps to the top of the range; the highest frame rate",
         {0xFFFFFFFF, 86'400'000, 1, 0, 0, 86'400'000, 0, 0xFFFFFFFF},
         u"8640.000100",
         u"429496.729500",
         u"0.000000",
         u"4294967295000.000000",
         u"10737419332841.824219"},
        {"sums wrap modulo 2^32 before the difference",
         {86'400'000, 0xFFFFFFFF, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1},
         u"0.000000",
         u"8640.000000",
         u"8640.000200",
         u"1000.000000",
         u"45700.000500"},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field of each case is checked, so one wrong formula fails only the columns it
        // feeds.
        const Scores s = compute_scores(c.results);
        EXPECT_EQ(score_text(s.cpu), c.cpu);
        EXPECT_EQ(score_text(s.memory), c.memory);
        EXPECT_EQ(score_text(s.disk), c.disk);
        EXPECT_EQ(score_text(s.display), c.display);
        EXPECT_EQ(score_text(s.total), c.total);
    }
}

TEST(Layout, CentringHalvesEachSizeBeforeSubtracting) {
    struct Case {
        int32_t screen_w, screen_h, window_w, window_h, x, y;
    };
    // Halving first gives 1366 / 2 - 249 / 2 = 683 - 124 = 559 and 767 / 2 - 105 / 2 = 383 - 52 =
    // 331. The last row gives 400 - 500 = -100 and 300 - 350 = -50.
    const Case cases[] = {
        {1920, 1080, 249, 105, 836, 488},
        {1366, 767, 249, 105, 559, 331},  // (1366 - 249) / 2 would give 558
        {1024, 768, 243, 80, 391, 344},
        {800, 600, 1001, 701, -100, -50},  // larger than the screen
    };
    for (const Case& c : cases) {
        const ScreenPoint p = centred_position(c.screen_w, c.screen_h, c.window_w, c.window_h);
        EXPECT_EQ(p.x, c.x) << c.screen_w << "x" << c.screen_h;
        EXPECT_EQ(p.y, c.y) << c.screen_w << "x" << c.screen_h;
    }
}

TEST(Layout, DialogUnitsRoundToNearestPixelEdgeByEdge) {
    struct Case {
        const char* name;
        DialogRect units;
        int32_t dpi;
        DialogRect pixels;
    };
    // The 96-DPI rows fit 1.5 horizontal and 1.625 vertical pixels per unit, scaled by dpi / 96.
    // The status line shows why edges are rounded: a height of 12 alone gives 19.5, but its edges
    // 17 and 29 give 27.625 and 47.125, which round to 28 and 47, so the height is 19.
    const Case cases[] = {
        {"main window client", {0, 0, 162, 49}, 96, {0, 0, 243, 80}},
        {"start button", {19, 5, 128, 30}, 96, {29, 8, 192, 49}},
        {"hint", {62, 38, 97, 8}, 96, {93, 62, 146, 13}},
        {"status line", {7, 17, 152, 12}, 96, {11, 28, 228, 19}},
        {"results window client", {0, 0, 296, 172}, 96, {0, 0, 444, 280}},
        {"total field", {187, 144, 96, 12}, 96, {281, 234, 144, 20}},
        {"main window client at 120 DPI", {0, 0, 162, 49}, 120, {0, 0, 304, 100}},
        {"main window client at 144 DPI", {0, 0, 162, 49}, 144, {0, 0, 365, 119}},
    };
    for (const Case& c : cases) {
        // The same value serves as both the horizontal and the vertical DPI.
        const DialogRect p = dialog_rect_to_pixels(c.units, c.dpi, c.dpi);
        EXPECT_EQ(p.x, c.pixels.x) << c.name;
        EXPECT_EQ(p.y, c.pixels.y) << c.name;
        EXPECT_EQ(p.width, c.pixels.width) << c.name;
        EXPECT_EQ(p.height, c.pixels.height) << c.name;
    }
}

}  // namespace
