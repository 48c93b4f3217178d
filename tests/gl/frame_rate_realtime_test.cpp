// One graphics test on the real clock: thirty ticks of about a second each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "recording_scene.h"

namespace {

TEST(FrameRateRealTime, ThirtyTicksOfASecondLeaveTheTruncatedAverage) {
    reset_graphics();
    fake_window::reset();
    recording_scene::install();

    const auto start = std::chrono::steady_clock::now();
    run_graphics_thread();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    const std::vector<std::u16string> texts = fake_window::status_texts();
    ASSERT_EQ(texts.size(), 30u);
    uint32_t sum = 0;
    for (const std::u16string& text : texts) {
        ASSERT_GE(text.size(), 4u);
        ASSERT_EQ(text.substr(text.size() - 3), u"FPS");
        uint32_t count = 0;
        for (char16_t digit : text.substr(0, text.size() - 3)) {
            ASSERT_TRUE(digit >= u'0' && digit <= u'9');
            count = count * 10 + static_cast<uint32_t>(digit - u'0');
        }
        sum += count;
    }
    EXPECT_EQ(sum, recording_scene::record().frames_drawn) << "every frame counted in one tick";
    EXPECT_EQ(gfx.frame_rate_result, sum / 30);
    EXPECT_GT(gfx.frame_rate_result, 0u);
    reset_graphics();
    EXPECT_GE(took.count(), 30.0);
    // Ticks come a second apart; a loaded machine may stretch the set-up and
    // the last frame, never the schedule.
    EXPECT_LT(took.count(), 60.0);
}

}  // namespace
