#include <X11/Xlib.h>

#include "app/entry_posix.h"

bool prepare_display() {
    // Before any other Xlib call: the graphics thread has a connection of its
    // own beside the toolkit's.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}
