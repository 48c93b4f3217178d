// The graphics test: a window of its own with an OpenGL context, owned by
// the graphics thread, drawing the scene back to back for 30 one-second ticks.
#pragma once

#include <cstdint>

// Scene hooks, implemented by the scene. scene_resize must accept a height
// of 0 and must do nothing while no context is current; scene_init returns
// nonzero on success; scene_draw counts the frame and draws it into the back
// buffer.
void scene_resize(int32_t width, int32_t height);
int32_t scene_init();
void scene_draw();

// 1 when window, context and scene are ready and the context is current on
// the calling thread; 0 after a failure that has been reported and cleaned up.
int32_t create_graphics_window();
// Releases whatever of context, window and display connection is held.
void destroy_graphics_window();

// The graphics thread's body; the argument is not used.
void graphics_thread(void* unused);

// Frames begun since the last tick; the scene increments it first thing in
// every frame.
extern uint32_t frames_this_second;
// The average frames per second of the last graphics test that reached its
// 30th tick; 0 until then, never cleared.
extern uint32_t frame_rate_result;
