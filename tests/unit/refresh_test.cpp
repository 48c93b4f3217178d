// Refresh rates from video mode timings, as the display reports them.
#include <gtest/gtest.h>

#include "gfx/refresh.h"

namespace {

// The rate is the pixel clock over h_total × v_total: 148 500 000 / (2200 × 1125) = 60 Hz.
TEST(RefreshRate, FromModeTimings) {
    const struct {
        const char* mode;
        uint64_t clock;
        unsigned h_total;
        unsigned v_total;
        bool interlaced;
        bool double_scan;
        double hz;
    } cases[] = {
        {"1920x1080 at 60 (CEA)", 148'500'000, 2200, 1125, false, false, 60.0},
        {"1920x1080 at 59.94", 148'351'648, 2200, 1125, false, false, 59.94},
        {"2560x1440 at 143.77 (reduced blanking)", 586'590'000, 2720, 1500, false, false, 143.77},
        {"1920x1080i: two fields a frame", 74'250'000, 2200, 1125, true, false, 60.0},
        {"320x200 double-scanned", 12'587'500, 400, 262, false, true, 60.055},
        {"empty timings", 0, 0, 0, false, false, 0},
    };
    // The cases expect interlacing to double the rate (74 250 000 / 2 475 000 = 30, giving 60) and
    // double scan to halve it (12 587 500 / 104 800 ≈ 120.11, giving 60.055); zero timings give 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(mode_refresh_hz(c.clock, c.h_total, c.v_total, c.interlaced, c.double_scan),
                    c.hz, 0.01)
            << c.mode;
    }
}

}  // namespace
