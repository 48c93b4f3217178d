// The graphics test: a window of its own with an OpenGL context, owned by
// the graphics thread, drawing the scene back to back for 30 one-second ticks.
#pragma once

#include <cstdint>

#include "gfx/frame_rate.h"

// Scene hooks, implemented by the scene. scene_resize must accept a height
// of 0 and must do nothing while no context is current; scene_init returns
// nonzero on success; scene_draw counts the frame and draws it into the back
// buffer.
void scene_resize(int32_t width, int32_t height);
int32_t scene_init();
void scene_draw();

// The scene the graphics test draws: the hooks above, unless a test put a
// scene of its own here.
struct SceneHooks {
    void (*resize)(int32_t width, int32_t height);
    int32_t (*init)();
    void (*draw)();
};
inline constexpr SceneHooks product_scene{scene_resize, scene_init, scene_draw};
extern SceneHooks graphics_scene;

// 1 when window, context and scene are ready and the context is current on
// the calling thread; 0 after a failure that has been reported and cleaned up.
int32_t create_graphics_window();
// Releases whatever of context, device, window and window system is held,
// with a box for each release that fails.
void destroy_graphics_window();

// The graphics thread's body; the argument is not used.
void graphics_thread(void* unused);

// For the backends. A new test: the counters at 0 and, where the backend
// schedules the tick itself, the first one a period from now.
void start_frame_count();
// Whether the tick is due, for backends that schedule it.
bool frame_tick_due();
// Where that schedule reads the time: the monotonic clock, or a test's.
extern int64_t (*frame_clock)();
// Serves one tick: the past second's "%dFPS" in the status line, counted;
// true on the last tick of the test.
bool serve_frame_tick();

// Frames begun since the last tick; the scene increments it first thing in
// every frame.
extern uint32_t frames_this_second;
// The average frames per second of the last graphics test that reached its
// 30th tick; 0 until then, never cleared.
extern uint32_t frame_rate_result;
// The per-tick counts of that same test.
extern uint32_t frames_per_tick[ticks_per_test];

// What the rendering context says of itself, read when it is made current.
struct GlStrings {
    char vendor[128];
    char renderer[128];
    char version[128];
};
extern GlStrings gl_strings;
