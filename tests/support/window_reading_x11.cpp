/*
 * Reads the X window tree from outside. children_of lists one window's children; client_windows
 * adds, under each top-level window, the children that carry WM_STATE; property_bytes fetches a
 * property whole. Every buffer Xlib hands back is freed, and a failed query yields an empty list
 * or string.
 */
#include "window_reading_x11.h"

namespace {

std::vector<Window> children_of(Display* display, Window window) {
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    // XQueryTree returns zero on failure; the list then stays empty and there is nothing to free.
    if (XQueryTree(display, window, &root_back, &parent, &children, &count) != 0) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

bool has_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // A length of zero asks for the type alone, and an absent property reports type None.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &left, &data) != Success) {
        return false;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return type != None;
}

}  // namespace

std::vector<Window> top_level_windows(Display* display) {
    return children_of(display, DefaultRootWindow(display));
}

std::vector<Window> client_windows(Display* display) {
    // A window manager marks the windows it manages with WM_STATE; a frame
    // of its own has none.
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> windows;
    // Only one level below each top-level window is searched, and a frame's client follows its
    // frame in the list.
    for (Window top : top_level_windows(display)) {
        windows.push_back(top);
        for (Window inner : children_of(display, top)) {
            if (has_property(display, inner, wm_state)) {
                windows.push_back(inner);
            }
        }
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
    // The length counts 32-bit units, so up to 256 KiB is read; anything past that is dropped.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        // A property of any other format gives an empty string.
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
