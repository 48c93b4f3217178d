#include "window_reading_x11.h"

std::vector<Window> top_level_windows(Display* display) {
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count) !=
        0) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::string property_bytes(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            value.assign(reinterpret_cast<const char*>(data), count);
        }
        XFree(data);
    }
    return value;
}

std::string window_title(Display* display, Window window) {
    return property_bytes(display, window, XInternAtom(display, "_NET_WM_NAME", False));
}
