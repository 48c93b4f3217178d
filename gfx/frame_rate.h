// The frame-rate measurement of one graphics test: a one-second tick that
// shows the frames of the past second and, on its 30th serving, leaves the
// average. Pure arithmetic; the frame loop feeds it the time and the counts.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ticks_per_test = 30;
// The tick's period, the window system's timer included where there is one.
inline constexpr int64_t tick_period_ms = 1000;

struct FrameRate {
    uint32_t fps_sum;    // sum of the per-tick counts
    uint32_t fps_ticks;  // ticks served in this test
    int64_t next_tick_ms;
    uint32_t per_tick[ticks_per_test];  // each tick's count, in order
};

// A new test: counters and frames at 0, the first tick one period from now.
void start_frame_rate(FrameRate& rate, uint32_t& frames, int64_t now_ms);

// True when the tick is due at now_ms. The next one is then due at the first
// whole period after now_ms, counted from the start: a slow frame delays one
// tick and never makes ticks pile up.
bool tick_due(FrameRate& rate, int64_t now_ms);

// Serves one tick: "%dFPS" of frames into text, the count added and the tick
// counted, frames back to 0. The 30th tick stores the average of the counts
// (truncated) in result and returns true: the test is over.
bool count_tick(FrameRate& rate, uint32_t& frames, uint32_t& result, char16_t* text,
                size_t capacity);
