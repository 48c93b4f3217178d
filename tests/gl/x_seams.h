// Seams into the X and GLX calls of the graphics window. The gl test
// executables are linked with the linker's --wrap for each call wrapped in
// x_seams.cpp, so a test can make one set-up or teardown call fail, read the
// teardown back in order, or run the frame loop on a clock of its own.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

enum class Fault : unsigned {
    open_display = 1u << 0,          // no connection
    create_window = 1u << 1,         // the top-level window is refused by the server
    old_glx = 1u << 2,               // the display offers GLX 1.2
    no_config = 1u << 3,             // no config matches
    no_drawable = 1u << 4,           // the GL drawable cannot be made
    no_context = 1u << 5,            // the context cannot be made
    make_current = 1u << 6,          // the context cannot be made current
    release_context = 1u << 7,       // releasing the context reports failure
    destroy_first_window = 1u << 8,  // the first window destroyed is refused by the server
};

namespace seams {

// Clears faults and the log, the real clock again.
void reset();
// The next call of that kind fails, once.
void inject(Fault fault);
// Calls on this connection are passed through and not logged.
void ignore_display(Display* display);
// The teardown calls made so far, in order.
std::vector<std::string> teardown_log();
// How many main-window events had been recorded when the graphics
// connection was closed; -1 while it has not been.
int events_before_close();

// While on, the monotonic clock stands still except when advanced.
void use_virtual_clock(bool on);
void advance_clock(int64_t ms);

}  // namespace seams
