// The test's own look at the screen: a second connection to the display,
// open for the whole test program.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

struct XObserver {
    Display* display;
    Window root;

    XObserver();

    Atom atom(const char* name) const;
    // The root's children, bottom of the stack first.
    std::vector<Window> stack() const;
    // The child of the root with this UTF-8 _NET_WM_NAME, or None.
    Window find_titled(const std::string& title) const;
    // The raw bytes of a format-8 property, "" when it is missing.
    std::string bytes(Window window, const char* property) const;
    // A format-32 property, empty when it is missing.
    std::vector<long> longs(Window window, const char* property) const;
    // A mapped window at the top of the stack that the program did not make.
    Window make_other_window() const;
};
