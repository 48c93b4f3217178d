// What a window-system backend tells the graphics test's portable core, and
// all it may call there. The core asks everything else of the backend through
// its table (backend.h).
#pragma once

#include <cstdint>

// The window has just been created: the counters of a new test at 0 and the
// first tick a period from now. Part of creating the window, before the
// window system's own timer, if any, is started.
void start_frame_count();

// Whether the one-second tick is due by the frame clock, for a window system
// without a timer of its own: next_event then answers LoopEvent::tick. True
// once for each tick.
bool frame_tick_due();

// The window's client area has this size now: the scene is told, which does
// nothing while no context is current.
void window_resized(int32_t width, int32_t height);
