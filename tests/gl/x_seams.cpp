/*
 * Replaces Xlib, GLX and clock_gettime calls through the linker's __wrap_ and __real_ names. Each
 * wrapper forwards to the real call unless seams::inject has armed its fault, which the wrapper
 * then consumes so it fires only once. Teardown calls are logged in order unless they go to the
 * ignored display. When switched on, the virtual clock answers CLOCK_MONOTONIC. The wrappers run
 * on the graphics thread while tests read from the main thread, hence the atomics and the mutex.
 * seams::reset leaves the ignored display and virtual_ms as they are.
 */
#include "x_seams.h"

#include <GL/glx.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "fake_window_ops.h"

namespace {

std::atomic<unsigned> faults{0};
std::atomic<Display*> ignored{nullptr};
std::mutex log_lock;
std::vector<std::string> log;
// −1 until a non-ignored display is closed.
std::atomic<int> events_at_close{-1};
std::atomic<bool> virtual_clock{false};
// The virtual clock starts at 1000 s, 0 ns, and only advance_clock moves it; reset does not touch
// it.
std::atomic<int64_t> virtual_ms{1'000'000};

bool take(Fault fault) {
    const auto bit = static_cast<unsigned>(fault);
    // fetch_and clears the bit and returns the old value in one step, so exactly one caller sees
    // an armed fault. For example, with faults = 0b101, taking 0b100 leaves 0b001 and returns
    // true; the next take returns false.
    return (faults.fetch_and(~bit) & bit) != 0;
}

void note(Display* display, const char* call) {
    // Calls on the ignored display never reach the log.
    if (display != ignored.load()) {
        std::lock_guard guard(log_lock);
        log.emplace_back(call);
    }
}

}  // namespace

namespace seams {

void reset() {
    faults = 0;
    events_at_close = -1;
    std::lock_guard guard(log_lock);
    log.clear();
    virtual_clock = false;
}

void inject(Fault fault) {
    // OR lets several faults be armed at once, each consumed by its own wrapper.
    faults |= static_cast<unsigned>(fault);
}

void ignore_display(Display* display) {
    ignored = display;
}

std::vector<std::string> teardown_log() {
    std::lock_guard guard(log_lock);
    return log;
}

int events_before_close() {
    return events_at_close;
}

void use_virtual_clock(bool on) {
    virtual_clock = on;
}

void advance_clock(int64_t ms) {
    virtual_ms += ms;
}

}  // namespace seams

extern "C" {

Display* __real_XOpenDisplay(const char* name);
Display* __wrap_XOpenDisplay(const char* name) {
    return take(Fault::open_display) ? nullptr : __real_XOpenDisplay(name);
}

Window __real_XCreateWindow(Display* display, Window parent, int x, int y, unsigned width,
                            unsigned height, unsigned border, int depth, unsigned window_class,
                            Visual* visual, unsigned long mask, XSetWindowAttributes* attributes);
Window __wrap_XCreateWindow(Display* display, Window parent, int x, int y, unsigned width,
                            unsigned height, unsigned border, int depth, unsigned window_class,
                            Visual* visual, unsigned long mask, XSetWindowAttributes* attributes) {
    // Only a window whose parent is the root consumes the fault. The call still returns an id, and
    // the error arrives later.
    if (parent == DefaultRootWindow(display) && take(Fault::create_window)) {
        width = 0;  // the server answers BadValue, some time later
    }
    return __real_XCreateWindow(display, parent, x, y, width, height, border, depth, window_class,
                                visual, mask, attributes);
}

Bool __real_glXQueryVersion(Display* display, int* major, int* minor);
Bool __wrap_glXQueryVersion(Display* display, int* major, int* minor) {
    const Bool present = __real_glXQueryVersion(display, major, minor);
    // The real query runs first, so only the reported version changes.
    if (take(Fault::old_glx)) {
        *major = 1;
        *minor = 2;
    }
    return present;
}

GLXFBConfig* __real_glXChooseFBConfig(Display* display, int screen, const int* wanted, int* count);
GLXFBConfig* __wrap_glXChooseFBConfig(Display* display, int screen, const int* wanted, int* count) {
    // Reports no matching configuration without asking the server.
    if (take(Fault::no_config)) {
        *count = 0;
        return nullptr;
    }
    return __real_glXChooseFBConfig(display, screen, wanted, count);
}

GLXWindow __real_glXCreateWindow(Display* display, GLXFBConfig config, Window window,
                                 const int* attributes);
GLXWindow __wrap_glXCreateWindow(Display* display, GLXFBConfig config, Window window,
                                 const int* attributes) {
    return take(Fault::no_drawable) ? None
                                    : __real_glXCreateWindow(display, config, window, attributes);
}

GLXContext __real_glXCreateNewContext(Display* display, GLXFBConfig config, int type,
                                      GLXContext shared, Bool direct);
GLXContext __wrap_glXCreateNewContext(Display* display, GLXFBConfig config, int type,
                                      GLXContext shared, Bool direct) {
    return take(Fault::no_context)
               ? nullptr
               : __real_glXCreateNewContext(display, config, type, shared, direct);
}

Bool __real_glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read,
                                  GLXContext context);
Bool __wrap_glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read,
                                  GLXContext context) {
    // A null context means a release, which is logged whether or not it fails.
    if (context == nullptr) {
        note(display, "release context");
        // Released all the same, so that the rest of the teardown is real.
        const Bool released = __real_glXMakeContextCurrent(display, draw, read, context);
        // The release already happened, so a reported failure leaves the context released.
        return take(Fault::release_context) ? False : released;
    }
    return take(Fault::make_current) ? False
                                     : __real_glXMakeContextCurrent(display, draw, read, context);
}

void __real_glXDestroyContext(Display* display, GLXContext context);
void __wrap_glXDestroyContext(Display* display, GLXContext context) {
    note(display, "delete context");
    __real_glXDestroyContext(display, context);
}

void __real_glXDestroyWindow(Display* display, GLXWindow window);
void __wrap_glXDestroyWindow(Display* display, GLXWindow window) {
    note(display, "destroy drawable");
    __real_glXDestroyWindow(display, window);
}

int __real_XDestroyWindow(Display* display, Window window);
int __wrap_XDestroyWindow(Display* display, Window window) {
    note(display, "destroy window");
    // A window that does not exist: the server answers BadWindow.
    return __real_XDestroyWindow(display, take(Fault::destroy_first_window) ? None : window);
}

int __real_XFreeColormap(Display* display, Colormap colormap);
int __wrap_XFreeColormap(Display* display, Colormap colormap) {
    note(display, "free colormap");
    return __real_XFreeColormap(display, colormap);
}

int __real_XCloseDisplay(Display* display);
int __wrap_XCloseDisplay(Display* display) {
    note(display, "close display");
    if (display != ignored.load()) {
        // Stores how many fake window events had been seen by the time the display closed.
        events_at_close = static_cast<int>(fake_window::events().size());
    }
    return __real_XCloseDisplay(display);
}

int __real_clock_gettime(clockid_t clock, timespec* now);
int __wrap_clock_gettime(clockid_t clock, timespec* now) {
    // Every other clock, and CLOCK_MONOTONIC while the virtual clock is off, goes to the real
    // call.
    if (clock != CLOCK_MONOTONIC || !virtual_clock) {
        return __real_clock_gettime(clock, now);
    }
    const int64_t ms = virtual_ms;
    // For example, 1,000,250 ms gives 1000 s and 250,000,000 ns.
    now->tv_sec = ms / 1000;
    now->tv_nsec = (ms % 1000) * 1'000'000;
    return 0;
}

}  // extern "C"
