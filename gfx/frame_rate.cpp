#include "gfx/frame_rate.h"

#include "platform/text.h"

void start_frame_rate(FrameRate& rate, uint32_t& frames, int64_t now_ms) {
    rate.fps_sum = 0;
    rate.fps_ticks = 0;
    rate.next_tick_ms = now_ms + tick_period_ms;
    frames = 0;
}

bool tick_due(FrameRate& rate, int64_t now_ms) {
    if (now_ms < rate.next_tick_ms) {
        return false;
    }
    // Ticks keep the grid of whole periods from the start, as a periodic timer
    // does, so each counts one second of frames on average; the periods that
    // passed during a slow frame merge into this one.
    const int64_t late_ms = now_ms - rate.next_tick_ms;
    rate.next_tick_ms += (late_ms / tick_period_ms + 1) * tick_period_ms;
    return true;
}

bool count_tick(FrameRate& rate, uint32_t& frames, uint32_t& result, char16_t* text,
                size_t capacity) {
    format_text(text, capacity, u"%dFPS", static_cast<int>(frames));
    if (rate.fps_ticks < ticks_per_test) {
        rate.per_tick[rate.fps_ticks] = frames;
    }
    rate.fps_sum += frames;
    rate.fps_ticks += 1;
    bool over = false;
    if (rate.fps_ticks >= ticks_per_test) {
        result = rate.fps_sum / ticks_per_test;
        over = true;
    }
    frames = 0;
    return over;
}
