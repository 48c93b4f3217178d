// A bare double-buffered GLX window with a current context, standing in for
// the graphics window in the scene's tests.
#pragma once

#include <X11/Xlib.h>

#include <GL/glx.h>

struct GlxWindow {
    Display* display = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GLXContext context = nullptr;
};

// Opens the display named by DISPLAY and makes an RGBA, double-buffered
// context with a depth buffer current on a mapped window of the given size.
bool open_glx_window(GlxWindow& w, int width, int height);
// Releases the context, then the window and the display connection.
void close_glx_window(GlxWindow& w);
