/*
 * Opens the X display, picks a double-buffered RGBA framebuffer config with at least a 16-bit
 * depth buffer, then builds a colormap, a mapped window and a GLX context on it and makes that
 * context current. Each failure after the display is open goes through close_glx_window, which
 * checks every handle before releasing it, so a half-built GlxWindow is torn down and reset in one
 * place. The caller owns the struct and must call close_glx_window after a successful open.
 */
#include "glx_window.h"

bool open_glx_window(GlxWindow& w, int width, int height) {
    w.display = XOpenDisplay(nullptr);
    if (w.display == nullptr) {
        return false;
    }
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              5,
                              GLX_GREEN_SIZE,
                              5,
                              GLX_BLUE_SIZE,
                              5,
                              GLX_DEPTH_SIZE,
                              16,
                              None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(w.display, DefaultScreen(w.display), attributes, &count);
    if (configs == nullptr || count == 0) {
        close_glx_window(w);
        return false;
    }
    // The smallest depth buffer that will do, as the graphics window picks it.
    GLXFBConfig config = configs[0];
    // Starts above any real depth, so the first config with 16 or more bits is taken; with depths
    // 24, 16 and 32 the loop ends on the 16-bit one.
    int best_depth = 1 << 30;
    for (int i = 0; i < count; ++i) {
        int depth = 0;
        glXGetFBConfigAttrib(w.display, configs[i], GLX_DEPTH_SIZE, &depth);
        // Configs under 16 bits are skipped; if none qualifies, configs[0] is kept.
        if (depth >= 16 && depth < best_depth) {
            best_depth = depth;
            config = configs[i];
        }
    }
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(w.display, config);
    if (visual == nullptr) {
        close_glx_window(w);
        return false;
    }
    const Window root = RootWindow(w.display, visual->screen);
    // The window's visual may differ from the root's, so it needs a colormap made for that visual.
    w.colormap = XCreateColormap(w.display, root, visual->visual, AllocNone);
    XSetWindowAttributes window_attributes = {};
    window_attributes.colormap = w.colormap;
    w.window = XCreateWindow(w.display, root, 0, 0, width, height, 0, visual->depth, InputOutput,
                             visual->visual, CWColormap, &window_attributes);
    XFree(visual);
    XMapWindow(w.display, w.window);
    // The last argument asks for direct rendering; no context is shared.
    w.context = glXCreateNewContext(w.display, config, GLX_RGBA_TYPE, nullptr, True);
    if (w.context == nullptr || !glXMakeContextCurrent(w.display, w.window, w.window, w.context)) {
        close_glx_window(w);
        return false;
    }
    return true;
}

void close_glx_window(GlxWindow& w) {
    if (w.display == nullptr) {
        return;
    }
    if (w.context != nullptr) {
        // The context is released from the calling thread before it is destroyed.
        glXMakeContextCurrent(w.display, None, None, nullptr);
        glXDestroyContext(w.display, w.context);
    }
    if (w.window != 0) {
        XDestroyWindow(w.display, w.window);
    }
    if (w.colormap != 0) {
        XFreeColormap(w.display, w.colormap);
    }
    XCloseDisplay(w.display);
    // Resetting the handles makes a second close return at once.
    w = GlxWindow{};
}
