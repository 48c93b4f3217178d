// gtest first: the X headers define None and friends as macros.
#include <gtest/gtest.h>

#include "x_observer.h"

#include <X11/Xatom.h>

#include "window_reading_x11.h"

namespace {

// Before any other Xlib call: the graphics thread has a connection of its own.
const Status threads_ready = XInitThreads();

}  // namespace

// One connection for the whole test program. It also keeps the server from
// resetting, which it does whenever its last client leaves and during which
// it refuses new connections.
Display* observer_display() {
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

XObserver::XObserver() : display(observer_display()), root(None) {
    EXPECT_NE(threads_ready, 0);
    if (display == nullptr) {
        ADD_FAILURE() << "no X display";
        return;
    }
    root = DefaultRootWindow(display);
}

Atom XObserver::atom(const char* name) const {
    return XInternAtom(display, name, False);
}

std::vector<Window> XObserver::stack() const {
    return top_level_windows(display);
}

Window XObserver::find_titled(const std::string& title) const {
    for (Window w : stack()) {
        if (window_title(display, w) == title) {
            return w;
        }
    }
    return None;
}

std::string XObserver::bytes(Window window, const char* property) const {
    return property_bytes(display, window, atom(property));
}

std::vector<long> XObserver::longs(Window window, const char* property) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<long> value;
    if (XGetWindowProperty(display, window, atom(property), 0, 1 << 16, False, AnyPropertyType,
                           &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            value.assign(items, items + count);
        }
        XFree(data);
    }
    return value;
}

Window XObserver::make_other_window() const {
    Window w = XCreateSimpleWindow(display, root, 0, 0, 1024, 768, 0, 0, 0);
    XMapRaised(display, w);
    XSync(display, False);
    return w;
}
