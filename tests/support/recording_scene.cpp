/*
 * Implements the recording scene as three free functions handed to gfx.scene, all writing to one
 * Record held in this file, which install() resets. draw() bumps the graphics frame counter and
 * the record's count, then calls the test's frame hook; with frames_take set it advances a virtual
 * millisecond counter that replaces gfx.frame_clock, so the tick schedule sees only the time
 * frames are said to take. run_graphics_thread runs graphics_thread on a real held thread pinned
 * with mask 1.
 */
#include "recording_scene.h"

#include "gfx/gfx.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace recording_scene {
namespace {

Record current;
int32_t init_result = 1;
std::function<void()> init_hook;
std::function<void(uint32_t)> frame_hook;
std::function<int64_t(uint32_t)> frame_duration;
// install() leaves this alone, so virtual time only moves forward from one test to the next.
int64_t virtual_ms = 1'000'000;

int64_t virtual_clock() {
    return virtual_ms;
}

void resize(int32_t width, int32_t height) {
    current.resizes.emplace_back(width, height);
}

int32_t init() {
    ++current.inits;
    if (init_hook) {
        init_hook();
    }
    return init_result;
}

void draw() {
    ++gfx.frames_this_second;
    ++current.frames_drawn;
    if (frame_hook) {
        frame_hook(current.frames_drawn);
    }
    if (frame_duration) {
        virtual_ms += frame_duration(current.frames_drawn);
    }
}

}  // namespace

void install() {
    current = Record{};
    init_result = 1;
    init_hook = nullptr;
    frame_hook = nullptr;
    frame_duration = nullptr;
    gfx.scene = SceneHooks{resize, init, draw};
    gfx.frame_clock = monotonic_ms;
}

void set_init_result(int32_t result) {
    init_result = result;
}

void on_init(std::function<void()> hook) {
    init_hook = std::move(hook);
}

void on_frame(std::function<void(uint32_t)> hook) {
    frame_hook = std::move(hook);
}

void frames_take(std::function<int64_t(uint32_t)> duration) {
    frame_duration = std::move(duration);
    gfx.frame_clock = virtual_clock;
}

const Record& record() {
    return current;
}

}  // namespace recording_scene

void run_graphics_thread() {
    const ThreadApi& threads = os_threads();
    HeldThread* thread = threads.create_held(graphics_thread, nullptr);
    if (thread == nullptr) {
        return;
    }
    threads.pin(thread, 1);
    threads.release(thread);
    threads.wait_all(&thread, 1);
    threads.close(thread);
}
