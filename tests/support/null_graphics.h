// A window system without windows, for the graphics test's portable core:
// every call is logged in order, any call can be made to fail, and events
// can be queued for the frame loop. Installed, it stands in for the OS's
// backend until reset_graphics(); no display and no GL context are involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace null_graphics {

// The calls, by the names the log uses.
enum class Call {
    open,
    create_window,
    get_device,
    choose_format,
    set_format,
    create_context,
    make_current,
    raise_and_focus,
    release_current,
    delete_context,
    release_device,
    destroy_window,
    close,
};

// Puts the null backend in place, with no faults, an empty log and no
// queued events.
void install();

// The next call of that kind fails.
void fail(Call call);
// Set-up and teardown calls so far, in order (frames and swaps are counted
// instead).
std::vector<std::string> log();
uint32_t swaps();
// How many main-window events had been recorded when the window system was
// closed; -1 while it has not been.
int events_before_close();

// The next look at the queue serves a size change: the scene gets it.
void queue_resize(int32_t width, int32_t height);
// A close request, key or click: served and swallowed.
void queue_input();

}  // namespace null_graphics
