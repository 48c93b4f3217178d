// What the X11 window and the GLX context share on the graphics thread.
// X11 and GLX only: never include this next to toolkit headers.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include "gfx/backend.h"

// Everything one graphics test holds. The display connection is the
// thread's own; whatever is set here is released by the teardown.
struct X11Graphics {
    Display* display;
    Window window;       // the borderless top-level window, default visual
    GLXFBConfig config;  // the chosen configuration
    Colormap colormap;   // for the surface's visual
    Window surface;      // child filling the window, with the config's visual
    GLXWindow drawable;  // the GL drawable on the surface
    GLXContext context;
    Atom close_request;  // WM_DELETE_WINDOW
    int width;           // the size last handed to the scene
    int height;
    bool quit;
    bool error_seen;  // an X error of this connection since begin_step()
};

// The backend's own record, apart from gfx: the portable code never sees an
// X type. open_display() clears it at the start of every test.
extern X11Graphics x11;

// X errors come back asynchronously: a checked step starts with
// begin_step() (earlier requests done, their errors forgotten) and asks
// step_succeeded() at its end (every request since succeeded).
void begin_step();
bool step_succeeded();

// The GLX half of the backend.
bool glx_present();
bool choose_config();
bool create_surface();
bool create_context();
bool make_context_current();
void swap_surface_buffers();
bool release_current_context();
bool destroy_context();
bool release_surface();
