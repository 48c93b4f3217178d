// What the graphics window and the frame loop share on the graphics thread.
// X11 and GLX only: never include this next to toolkit headers.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>

#include "gfx/frame_rate.h"

// Everything one graphics test holds. The display connection is the
// thread's own; whatever is set here is released by destroy_graphics_window.
struct GraphicsWindow {
    Display* display;
    Window window;       // the borderless top-level window, default visual
    Colormap colormap;   // for the surface's visual
    Window surface;      // child filling the window, with the chosen config's visual
    GLXWindow drawable;  // the GL drawable on the surface
    GLXContext context;
    Atom close_request;  // WM_DELETE_WINDOW
    int width;           // the size last handed to the scene
    int height;
};

extern GraphicsWindow gfx;

// The counters and the tick schedule of the current graphics test.
extern FrameRate gfx_frame_rate;
