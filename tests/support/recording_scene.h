// A scene for the graphics test's tests: it counts its frames and records
// what the window gave it, with hooks for a test to look around from the
// graphics thread. Installed, it stands in for the product's scene. Read the
// record after the graphics thread has ended; reset_graphics() puts the
// product's scene and the real clock back.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace recording_scene {

struct Record {
    std::vector<std::pair<int32_t, int32_t>> resizes;
    uint32_t inits = 0;
    uint32_t frames_drawn = 0;
};

// A fresh record, scene_init succeeding, no hooks, and the tick schedule on
// the real clock.
void install();

void set_init_result(int32_t result);
// Runs inside scene_init, before it answers.
void on_init(std::function<void()> hook);
// Runs after the frame with this number (from 1) has been counted.
void on_frame(std::function<void(uint32_t frame)> hook);
// Puts the tick schedule on a virtual clock that stands still but for the
// milliseconds each frame takes.
void frames_take(std::function<int64_t(uint32_t frame)> duration);
const Record& record();

}  // namespace recording_scene

// Runs graphics_thread as the run sequence does: held, pinned to the first
// processor, released, waited for.
void run_graphics_thread();
