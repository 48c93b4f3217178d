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
// scene of its own in gfx.scene.
struct SceneHooks {
    void (*resize)(int32_t width, int32_t height);
    int32_t (*init)();
    void (*draw)();
};
inline constexpr SceneHooks product_scene{scene_resize, scene_init, scene_draw};

// 1 when window, context and scene are ready and the context is current on
// the calling thread; 0 after a failure that has been reported and cleaned up.
int32_t create_graphics_window();
// Releases whatever of context, device, window and window system is held,
// with a box for each release that fails.
void destroy_graphics_window();

// The graphics thread's body; the argument is not used.
void graphics_thread(void* unused);

// What the rendering context says of itself, read when it is made current.
struct GlStrings {
    char vendor[128];
    char renderer[128];
    char version[128];
};

struct GraphicsBackend;

// Everything of the graphics test that changes at run time. Only the
// graphics thread touches it while a test runs; the run thread reads the
// results once that thread has ended. The window system's own handles stay
// in its backend's record (backend_x11.h, backend_win32.h): their types must
// not reach the portable code, nor the X11 ones the toolkit's.
struct GraphicsState {
    // What a test runs on: the OS's window system, the product's scene and
    // the monotonic clock, unless a test put its own here.
    const GraphicsBackend* backend;
    SceneHooks scene;
    int64_t (*frame_clock)();  // where the tick schedule reads the time

    // The test under way. What the set-up has made, for the teardown to
    // release:
    struct Held {
        bool window_system;
        bool window;
        bool device;
        bool context;
    } held;
    FrameRate frame_rate;  // the tick's counters and schedule
    // Frames begun since the last tick; the scene increments it first thing
    // in every frame.
    uint32_t frames_this_second;
    // The scene's: degrees about the y axis (0 after scene_init, +1 after
    // every frame, never wrapped) and the display lists scene_init made in
    // the current context.
    float spin_angle;
    uint32_t floor_list;
    uint32_t star_list;

    // What the last test that reached its 30th tick left: the average frames
    // per second (0 until then, never cleared by the program) and the count
    // of each tick.
    uint32_t frame_rate_result;
    uint32_t frames_per_tick[ticks_per_test];
    // What the last context made current said of itself.
    GlStrings gl_strings;
};

extern GraphicsState gfx;

// gfx as at process start: nothing held, nothing measured, the OS's window
// system, the product's scene and the monotonic clock. The program never
// calls it; tests start and end with it.
void reset_graphics();
