// The graphics window with Xlib: the thread's own display connection, a
// borderless top-level window, its events, and the tick on the monotonic
// clock between them. The context half is in context_glx.cpp.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstddef>
#include <iterator>

#include "gfx/backend.h"
#include "gfx/backend_events.h"
#include "gfx/backend_x11.h"
#include "platform/window_geometry.h"

X11Graphics x11{};

namespace {

// A UTF-16 text as X wants it, in UTF-8, converted when compiling. The
// program's texts stay in the Basic Multilingual Plane.
template <size_t length>
struct Utf8 {
    char bytes[3 * length];  // zero after the text
    int size;
};

template <size_t length>
constexpr Utf8<length> utf8(const char16_t (&text)[length]) {
    Utf8<length> out{};
    for (size_t i = 0; i + 1 < length; ++i) {
        const unsigned c = text[i];
        if (c < 0x80) {
            out.bytes[out.size++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out.bytes[out.size++] = static_cast<char>(0xC0 | (c >> 6));
            out.bytes[out.size++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.bytes[out.size++] = static_cast<char>(0xE0 | (c >> 12));
            out.bytes[out.size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes[out.size++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

constexpr auto window_class = utf8(graphics_window_class);
constexpr auto window_title = utf8(graphics_window_title);

constexpr uint32_t icon_134[] = {
#include "res/icon134_argb.inc"
};
constexpr int icon_size = 32;
static_assert(std::size(icon_134) == icon_size * icon_size);

// X errors. The handler is process-wide: errors of this thread's connection
// are noted in x11.error_seen and never reach the previous handler (Xlib's
// default one would end the process); every other connection's errors go on
// to the handler that was there before. These two stay outside the record:
// whichever thread meets an X error reads them, and the previous handler
// outlives every test.
using ErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<ErrorHandler> previous_error_handler{nullptr};
std::atomic<Display*> own_display{nullptr};

int on_x_error(Display* display, XErrorEvent* error) {
    // Only the graphics thread's connection matches, so only that thread
    // writes the record here.
    if (display == own_display.load()) {
        x11.error_seen = true;
        return 0;
    }
    ErrorHandler previous = previous_error_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

void install_error_handler() {
    own_display.store(x11.display);
    ErrorHandler current = XSetErrorHandler(on_x_error);
    if (current != on_x_error) {
        previous_error_handler.store(current);
    }
}

Atom atom(const char* name) {
    return XInternAtom(x11.display, name, False);
}

void set_property(Atom property, Atom type, int format, const void* data, int count) {
    XChangeProperty(x11.display, x11.window, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
}

// A request to the window manager about this window, if one is running.
void ask_window_manager(Atom message, long a, long b, long c, long d) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = x11.window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = d;
    XSendEvent(x11.display, DefaultRootWindow(x11.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void centre_window() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x11.display, x11.window, &attributes);
    Screen* screen = DefaultScreenOfDisplay(x11.display);
    XMoveWindow(x11.display, x11.window, centred_origin(WidthOfScreen(screen), attributes.width),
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
    size.width = size.min_width = size.max_width = graphics_window_width;
    size.height = size.min_height = size.max_height = graphics_window_height;
    XSetWMNormalHints(x11.display, x11.window, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(x11.display, x11.window, &hints);

    Utf8 name = window_class;  // Xlib asks for writable names
    XClassHint class_hint{name.bytes, name.bytes};
    XSetClassHint(x11.display, x11.window, &class_hint);

    // Close requests come as messages, which the frame loop swallows.
    x11.close_request = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(x11.display, x11.window, &x11.close_request, 1);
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
    const Atom utf8_string = atom("UTF8_STRING");
    set_property(atom("_NET_WM_NAME"), utf8_string, 8, window_title.bytes, window_title.size);
    set_property(XA_WM_NAME, utf8_string, 8, window_title.bytes, window_title.size);
}

bool open_display() {
    x11 = X11Graphics{};
    x11.display = XOpenDisplay(nullptr);
    if (x11.display == nullptr) {
        return false;
    }
    install_error_handler();
    return true;
}

// The window and what its creation does: icon, centred and shown, title,
// counters cleared and the tick started.
bool create_window() {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask;
    begin_step();
    x11.window =
        XCreateWindow(x11.display, DefaultRootWindow(x11.display), 0, 0, graphics_window_width,
                      graphics_window_height, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixmap | CWEventMask, &attributes);
    if (x11.window == None || !step_succeeded()) {
        x11.window = None;  // refused by the server: nothing to destroy
        return false;
    }
    describe_window();
    set_icon();
    centre_window();
    XMapRaised(x11.display, x11.window);
    set_title();
    start_frame_count();
    return true;
}

// Above all other windows, where the screen's centre puts it, with the focus.
void raise_and_focus() {
    const Atom state = atom("_NET_WM_STATE");
    const Atom above = atom("_NET_WM_STATE_ABOVE");
    // Without a window manager the property is what says so; with one, the
    // request does.
    set_property(state, XA_ATOM, 32, &above, 1);
    ask_window_manager(state, 1 /* add */, static_cast<long>(above), 0,
                       1 /* from an application */);
    centre_window();
    XMapRaised(x11.display, x11.window);
    ask_window_manager(atom("_NET_ACTIVE_WINDOW"), 1 /* from an application */, CurrentTime, 0, 0);
    XSetInputFocus(x11.display, x11.window, RevertToParent, CurrentTime);
    XFlush(x11.display);
    x11.width = graphics_window_width;
    x11.height = graphics_window_height;
}

void handle_event(const XEvent& event) {
    if (event.type == ConfigureNotify && event.xconfigure.window == x11.window) {
        const int width = event.xconfigure.width;
        const int height = event.xconfigure.height;
        if (width != x11.width || height != x11.height) {
            x11.width = width;
            x11.height = height;
            if (x11.surface != None) {
                XResizeWindow(x11.display, x11.surface, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
            }
            window_resized(width, height);
        }
    }
    // Close requests, keys and clicks are swallowed: only the ticks end the test.
}

LoopEvent next_event() {
    if (x11.quit) {
        return LoopEvent::quit;
    }
    if (XPending(x11.display) > 0) {
        XEvent event;
        XNextEvent(x11.display, &event);
        handle_event(event);
        return LoopEvent::served;
    }
    return frame_tick_due() ? LoopEvent::tick : LoopEvent::none;
}

void post_quit() {
    x11.quit = true;
}

bool destroy_window() {
    begin_step();
    XDestroyWindow(x11.display, x11.window);
    x11.window = None;
    return step_succeeded();
}

bool close_display() {
    XCloseDisplay(x11.display);
    own_display.store(nullptr);
    x11.display = nullptr;
    return true;
}

}  // namespace

void begin_step() {
    XSync(x11.display, False);
    x11.error_seen = false;
}

bool step_succeeded() {
    XSync(x11.display, False);
    return !x11.error_seen;
}

const GraphicsBackend& os_graphics_backend() {
    static const GraphicsBackend backend{
        .open = open_display,
        .create_window = create_window,
        .get_device = glx_present,
        .choose_format = choose_config,
        .set_format = create_surface,
        .create_context = create_context,
        .make_current = make_context_current,
        .raise_and_focus = raise_and_focus,
        .next_event = next_event,
        .swap_buffers = swap_surface_buffers,
        .post_quit = post_quit,
        .release_current = release_current_context,
        .delete_context = destroy_context,
        .release_device = release_surface,
        .destroy_window = destroy_window,
        .close = close_display,
    };
    return backend;
}
