// The graphics window and its GL context with Xlib and GLX. Set-up runs in a
// fixed order, each step with a failure box of its own: the display
// connection, the top-level window, GLX 1.3 on the display, the config pick,
// the GL surface with the config's visual, then the context, created and made
// current. A failure releases everything before its box is shown.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "gfx/config_pick.h"
#include "gfx/gfx.h"
#include "gfx/graphics_x11.h"
#include "platform/clock.h"
#include "platform/window_geometry.h"
#include "platform/window_ops.h"
#include "shapes/shapes.h"

GraphicsWindow gfx{};

namespace {

constexpr int window_width = 800;
constexpr int window_height = 600;
constexpr char window_class[] = "KestruneOpenGL";
constexpr char8_t window_title[] = u8"澜奇显示测试";

constexpr uint32_t icon_134[] = {
#include "res/icon134_argb.inc"
};
constexpr int icon_size = 32;
static_assert(std::size(icon_134) == icon_size * icon_size);

// X errors. Requests fail asynchronously, so every checked step syncs and
// then asks whether an error came back. The handler is process-wide: errors
// of this thread's connection are noted here and never reach the previous
// handler (Xlib's default one would end the process); every other
// connection's errors go on to the handler that was there before.
using ErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<ErrorHandler> previous_error_handler{nullptr};
std::atomic<Display*> own_display{nullptr};
bool error_seen = false;  // graphics thread only: its connection's errors arrive there

int on_x_error(Display* display, XErrorEvent* error) {
    if (display == own_display.load()) {
        error_seen = true;
        return 0;
    }
    ErrorHandler previous = previous_error_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

void install_error_handler() {
    own_display.store(gfx.display);
    ErrorHandler current = XSetErrorHandler(on_x_error);
    if (current != on_x_error) {
        previous_error_handler.store(current);
    }
}

// Starts a checked step: earlier requests are done and their errors forgotten.
void begin_step() {
    XSync(gfx.display, False);
    error_seen = false;
}

// True when every request since begin_step succeeded.
bool step_succeeded() {
    XSync(gfx.display, False);
    return !error_seen;
}

Atom atom(const char* name) {
    return XInternAtom(gfx.display, name, False);
}

void set_property(Atom property, Atom type, int format, const void* data, int count) {
    XChangeProperty(gfx.display, gfx.window, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
}

// A request to the window manager about this window, if one is running.
void ask_window_manager(Atom message, long a, long b, long c, long d) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gfx.window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = d;
    XSendEvent(gfx.display, DefaultRootWindow(gfx.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void centre_window() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(gfx.display, gfx.window, &attributes);
    Screen* screen = DefaultScreenOfDisplay(gfx.display);
    XMoveWindow(gfx.display, gfx.window, centred_origin(WidthOfScreen(screen), attributes.width),
                centred_origin(HeightOfScreen(screen), attributes.height));
}

void describe_window() {
    // No frame and no caption bar.
    const long motif_hints[5] = {1L << 1 /* decorations given */, 0, 0 /* none */, 0, 0};
    const Atom motif = atom("_MOTIF_WM_HINTS");
    set_property(motif, motif, 32, motif_hints, 5);

    // A fixed 800x600 where the program puts it.
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    size.width = size.min_width = size.max_width = window_width;
    size.height = size.min_height = size.max_height = window_height;
    XSetWMNormalHints(gfx.display, gfx.window, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(gfx.display, gfx.window, &hints);

    char name[sizeof window_class];
    std::memcpy(name, window_class, sizeof window_class);
    XClassHint class_hint{name, name};
    XSetClassHint(gfx.display, gfx.window, &class_hint);

    // Close requests come as messages, which the frame loop swallows.
    gfx.close_request = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(gfx.display, gfx.window, &gfx.close_request, 1);
}

void set_icon() {
    // Format-32 properties travel as longs.
    long cardinals[2 + std::size(icon_134)];
    cardinals[0] = icon_size;
    cardinals[1] = icon_size;
    for (size_t i = 0; i < std::size(icon_134); ++i) {
        cardinals[2 + i] = static_cast<long>(icon_134[i]);
    }
    set_property(atom("_NET_WM_ICON"), XA_CARDINAL, 32, cardinals,
                 static_cast<int>(std::size(cardinals)));
}

void set_title() {
    const Atom utf8 = atom("UTF8_STRING");
    const int length = static_cast<int>(sizeof window_title - 1);
    set_property(atom("_NET_WM_NAME"), utf8, 8, window_title, length);
    set_property(XA_WM_NAME, utf8, 8, window_title, length);
}

// The window and what its creation does: icon, centred and shown, title,
// counters cleared and the tick started.
bool create_window() {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask;
    begin_step();
    gfx.window = XCreateWindow(gfx.display, DefaultRootWindow(gfx.display), 0, 0, window_width,
                               window_height, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWEventMask, &attributes);
    if (gfx.window == None || !step_succeeded()) {
        gfx.window = None;
        return false;
    }
    describe_window();
    set_icon();
    centre_window();
    XMapRaised(gfx.display, gfx.window);
    set_title();
    start_frame_rate(gfx_frame_rate, frames_this_second, monotonic_ms());
    return true;
}

bool glx_present() {
    int major = 0;
    int minor = 0;
    if (!glXQueryVersion(gfx.display, &major, &minor)) {
        return false;
    }
    return major > 1 || (major == 1 && minor >= 3);
}

int config_value(GLXFBConfig config, int attribute) {
    int value = 0;
    glXGetFBConfigAttrib(gfx.display, config, attribute, &value);
    return value;
}

GLXFBConfig choose_config() {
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
        glXChooseFBConfig(gfx.display, DefaultScreen(gfx.display), wanted, &count);
    if (offered == nullptr) {
        return nullptr;
    }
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
    const int pick = pick_surface_config(traits.data(), count);
    GLXFBConfig chosen = pick >= 0 ? offered[pick] : nullptr;
    XFree(offered);
    return chosen;
}

// The surface with the config's visual inside the window, and the GL
// drawable on it.
bool create_drawable(GLXFBConfig config) {
    XVisualInfo* visual = glXGetVisualFromFBConfig(gfx.display, config);
    if (visual == nullptr) {
        return false;
    }
    begin_step();
    gfx.colormap = XCreateColormap(gfx.display, gfx.window, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = gfx.colormap;
    gfx.surface = XCreateWindow(gfx.display, gfx.window, 0, 0, window_width, window_height, 0,
                                visual->depth, InputOutput, visual->visual,
                                CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
    XFree(visual);
    XMapWindow(gfx.display, gfx.surface);
    if (!step_succeeded()) {
        // Closing the connection frees whichever of the two did come to be.
        gfx.surface = None;
        gfx.colormap = None;
        return false;
    }
    begin_step();
    gfx.drawable = glXCreateWindow(gfx.display, config, gfx.surface, nullptr);
    if (!step_succeeded()) {
        // The server refused it: there is nothing to release.
        gfx.drawable = None;
    }
    return gfx.drawable != None;
}

// Above all other windows, where the screen's centre puts it.
void raise_above_all() {
    const Atom state = atom("_NET_WM_STATE");
    const Atom above = atom("_NET_WM_STATE_ABOVE");
    // Without a window manager the property is what says so; with one, the
    // request does.
    set_property(state, XA_ATOM, 32, &above, 1);
    ask_window_manager(state, 1 /* add */, static_cast<long>(above), 0,
                       1 /* from an application */);
    centre_window();
    XMapRaised(gfx.display, gfx.window);
}

void take_focus() {
    ask_window_manager(atom("_NET_ACTIVE_WINDOW"), 1 /* from an application */, CurrentTime, 0, 0);
    XSetInputFocus(gfx.display, gfx.window, RevertToParent, CurrentTime);
}

int32_t fail(const char16_t* text) {
    destroy_graphics_window();
    show_message_box(BoxOwner::none, text, u"信息", BoxIcon::warning);
    return 0;
}

void teardown_box() {
    show_message_box(BoxOwner::none, u"程序错误!", u"信息", BoxIcon::information);
}

// One release in the teardown, done and checked.
template <typename Release>
void release(Release&& request) {
    begin_step();
    request();
    if (!step_succeeded()) {
        teardown_box();
    }
}

}  // namespace

int32_t create_graphics_window() {
    gfx = GraphicsWindow{};
    gfx.display = XOpenDisplay(nullptr);
    if (gfx.display == nullptr) {
        show_message_box(BoxOwner::none, u"无法注册窗口!", u"错误", BoxIcon::warning);
        return 0;
    }
    install_error_handler();

    if (!create_window()) {
        return fail(u"创建窗口错误!");
    }
    if (!glx_present()) {
        return fail(u"无法创建上下文!");
    }
    GLXFBConfig config = choose_config();
    if (config == nullptr) {
        return fail(u"程序错误!\n错误码:0x00000001");
    }
    if (!create_drawable(config)) {
        return fail(u"程序错误!\n错误码:0x00000002");
    }
    begin_step();
    gfx.context = glXCreateNewContext(gfx.display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!step_succeeded()) {
        gfx.context = nullptr;  // refused by the server: nothing to release
    }
    if (gfx.context == nullptr) {
        return fail(u"程序错误!\n错误码:0x00000003");
    }
    begin_step();
    if (!glXMakeContextCurrent(gfx.display, gfx.drawable, gfx.drawable, gfx.context) ||
        !step_succeeded()) {
        return fail(u"程序错误!\n错误码:0x00000004");
    }

    raise_above_all();
    take_focus();
    XFlush(gfx.display);

    gfx.width = window_width;
    gfx.height = window_height;
    scene_resize(window_width, window_height);
    if (scene_init() == 0) {
        return fail(u"程序错误!\n错误码:0x00000005");
    }
    return 1;
}

void destroy_graphics_window() {
    if (gfx.display == nullptr) {
        return;
    }
    Display* display = gfx.display;
    if (gfx.context != nullptr) {
        begin_step();
        if (!glXMakeContextCurrent(display, None, None, nullptr) || !step_succeeded()) {
            teardown_box();
        }
        release([&] { glXDestroyContext(display, gfx.context); });
        gfx.context = nullptr;
        // The context took its display lists with it, so the shape cache
        // must forget them: the next context compiles its shapes anew.
        shape_cache_clear();
    }
    if (gfx.drawable != None) {
        release([&] { glXDestroyWindow(display, gfx.drawable); });
        gfx.drawable = None;
    }
    if (gfx.surface != None) {
        release([&] { XDestroyWindow(display, gfx.surface); });
        gfx.surface = None;
    }
    if (gfx.colormap != None) {
        release([&] { XFreeColormap(display, gfx.colormap); });
        gfx.colormap = None;
    }
    if (gfx.window != None) {
        release([&] { XDestroyWindow(display, gfx.window); });
        gfx.window = None;
    }
    XCloseDisplay(display);
    own_display.store(nullptr);
    gfx.display = nullptr;
}
