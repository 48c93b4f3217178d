// The graphics window's GL context with GLX 1.3: a configuration picked on
// purpose, a surface of its visual inside the window with the GL drawable on
// it, and the context made current there.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <vector>

#include "gfx/backend_x11.h"
#include "gfx/config_pick.h"

namespace {

// value starts at 0, so an attribute the query leaves unwritten counts as absent in the traits
// below.
int config_value(GLXFBConfig config, int attribute) {
    int value = 0;
    glXGetFBConfigAttrib(x11.display, config, attribute, &value);
    return value;
}

// The surface goes before the colormap it uses, and each handle is reset to None, so a second call
// does nothing.
void free_surface_window() {
    if (x11.surface != None) {
        XDestroyWindow(x11.display, x11.surface);
        x11.surface = None;
    }
    if (x11.colormap != None) {
        XFreeColormap(x11.display, x11.colormap);
        x11.colormap = None;
    }
}

}  // namespace

// The FBConfig calls used here (glXChooseFBConfig, glXCreateWindow, glXCreateNewContext) need GLX
// 1.3; version 1.2 or a failed query gives false.
bool glx_present() {
    int major = 0;
    int minor = 0;
    if (!glXQueryVersion(x11.display, &major, &minor)) {
        return false;
    }
    return major > 1 || (major == 1 && minor >= 3);
}

bool choose_config() {
    // Attribute/value pairs ended by None. GLX_DEPTH_SIZE is only a minimum, and the server's
    // order favours deeper buffers, so this list serves as a pre-filter.
    const int wanted[] = {
        GLX_X_RENDERABLE,
        True,
        GLX_DRAWABLE_TYPE,
        GLX_WINDOW_BIT,
        GLX_RENDER_TYPE,
        GLX_RGBA_BIT,
        GLX_X_VISUAL_TYPE,
        GLX_TRUE_COLOR,
        GLX_DOUBLEBUFFER,
        True,
        GLX_DEPTH_SIZE,
        wanted_depth_bits,
        None,
    };
    int count = 0;
    GLXFBConfig* offered =
        glXChooseFBConfig(x11.display, DefaultScreen(x11.display), wanted, &count);
    if (offered == nullptr) {
        return false;
    }
    // A negative count is treated as zero rather than converted into a huge size.
    std::vector<SurfaceConfig> traits(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        const GLXFBConfig c = offered[i];
        traits[static_cast<size_t>(i)] = SurfaceConfig{
            .window = (config_value(c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) != 0 &&
                      config_value(c, GLX_VISUAL_ID) != 0,
            .rgba = (config_value(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0,
            .double_buffered = config_value(c, GLX_DOUBLEBUFFER) != 0,
            .colour_bits = config_value(c, GLX_RED_SIZE) + config_value(c, GLX_GREEN_SIZE) +
                           config_value(c, GLX_BLUE_SIZE),
            .depth_bits = config_value(c, GLX_DEPTH_SIZE),
        };
    }
    // Each offered config is re-read into traits and judged by pick_surface_config; offered depths
    // 24, 16, 32 give index 1. The chosen handle is copied out before XFree releases the array.
    const int pick = pick_surface_config(traits.data(), count);
    x11.config = pick >= 0 ? offered[pick] : nullptr;
    XFree(offered);
    return x11.config != nullptr;
}

// The surface with the config's visual inside the window, and the GL
// drawable on it. A refusal leaves neither.
bool create_surface() {
    XVisualInfo* visual = glXGetVisualFromFBConfig(x11.display, x11.config);
    if (visual == nullptr) {
        return false;
    }
    begin_step();
    // A child window whose visual differs from its parent's needs its own colormap and border
    // pixel, or its creation fails with BadMatch.
    x11.colormap = XCreateColormap(x11.display, x11.window, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    // No background, so the server does not paint over the GL frames on exposure.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = x11.colormap;
    x11.surface =
        XCreateWindow(x11.display, x11.window, 0, 0, graphics_window_width, graphics_window_height,
                      0, visual->depth, InputOutput, visual->visual,
                      CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
    XFree(visual);
    XMapWindow(x11.display, x11.surface);
    // This checks the colormap, window and map requests together, and any error frees whatever of
    // them was made.
    if (!step_succeeded()) {
        free_surface_window();
        return false;
    }
    begin_step();
    x11.drawable = glXCreateWindow(x11.display, x11.config, x11.surface, nullptr);
    // A null return and an asynchronous error both count as failure; the surface is then freed
    // too, so nothing of this step remains.
    if (x11.drawable == None || !step_succeeded()) {
        x11.drawable = None;  // refused by the server: nothing to destroy
        free_surface_window();
        return false;
    }
    return true;
}

bool create_context() {
    begin_step();
    // No shared context, with direct rendering requested.
    x11.context = glXCreateNewContext(x11.display, x11.config, GLX_RGBA_TYPE, nullptr, True);
    if (!step_succeeded()) {
        x11.context = nullptr;  // refused by the server: nothing to release
    }
    return x11.context != nullptr;
}

bool make_context_current() {
    begin_step();
    // Drawing and reading both go to the one drawable.
    return glXMakeContextCurrent(x11.display, x11.drawable, x11.drawable, x11.context) &&
           step_succeeded();
}

void swap_surface_buffers() {
    glXSwapBuffers(x11.display, x11.drawable);
}

bool release_current_context() {
    begin_step();
    // None drawables with a null context detach whatever context is current on this thread.
    return glXMakeContextCurrent(x11.display, None, None, nullptr) && step_succeeded();
}

bool destroy_context() {
    begin_step();
    glXDestroyContext(x11.display, x11.context);
    // The handle is cleared even when the destroy reports an error, so the teardown never destroys
    // it twice.
    x11.context = nullptr;
    return step_succeeded();
}

// The drawable, then the surface and its colormap.
bool release_surface() {
    begin_step();
    // The drawable goes first, while the surface window under it still exists.
    if (x11.drawable != None) {
        glXDestroyWindow(x11.display, x11.drawable);
        x11.drawable = None;
    }
    free_surface_window();
    return step_succeeded();
}
