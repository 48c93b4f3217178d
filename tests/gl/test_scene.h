// A scene for the gl tests: it clears each frame, counts it, and records
// what the window gave it. Hooks run on the graphics thread; read the record
// after that thread has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace test_scene {

struct Record {
    std::vector<std::pair<int32_t, int32_t>> resizes;  // with a context current only
    bool context_current_at_init = false;
    bool double_buffered = false;
    int colour_bits = 0;  // red + green + blue
    int depth_bits = 0;
    bool list_existed_at_init = false;  // the list name of the previous test
    uint32_t list_made_at_init = 0;
    uint32_t frames_drawn = 0;
};

// A fresh record, scene_init succeeding, no hooks, frames taking no time.
void reset();
void set_init_result(int32_t result);
// Runs after the frame with this number (from 1) has been counted.
void on_frame(std::function<void(uint32_t frame)> hook);
// Milliseconds each frame takes on the virtual clock.
void frames_take(std::function<int64_t(uint32_t frame)> duration);
const Record& record();

}  // namespace test_scene
