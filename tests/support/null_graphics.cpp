/*
 * Implements the null window system as a table of free functions over state held in this file.
 * install() clears that state and points gfx.backend at the table, so every later backend call
 * from the graphics code lands here. Set-up and teardown calls go through made(), which appends
 * the call's name to the log and consumes one matching entry of the fail list to report failure.
 * next_event serves queued events one per look and otherwise reports a tick when frame_tick_due
 * says one is due. Swaps are only counted.
 */
#include "null_graphics.h"

#include <deque>
#include <utility>

#include "fake_window_ops.h"
#include "gfx/backend.h"
#include "gfx/backend_events.h"
#include "gfx/gfx.h"

namespace null_graphics {
namespace {

// Indexed by the Call's value, so the order must match the enum's declaration order, one name per
// enumerator.
constexpr const char* call_names[] = {
    "open",           "create window",  "get device",      "choose format",   "set format",
    "create context", "make current",   "raise and focus", "release current", "delete context",
    "release device", "destroy window", "close",
};

struct Queued {
    bool resize;
    int32_t width;
    int32_t height;
};

// Pending faults: each entry is consumed by the first matching call, so a call listed twice fails
// on two successive calls.
std::vector<Call> failing;
std::vector<std::string> calls;
std::deque<Queued> queue;
uint32_t swap_count = 0;
// Stays -1 until close() runs, which is how events_before_close tells that the window system has
// not been closed.
int events_at_close = -1;
bool quit = false;

// Logs the call; false when it was set to fail.
bool made(Call call) {
    calls.emplace_back(call_names[static_cast<int>(call)]);
    for (auto it = failing.begin(); it != failing.end(); ++it) {
        if (*it == call) {
            failing.erase(it);
            return false;
        }
    }
    return true;
}

template <Call call>
bool step() {
    return made(call);
}

bool create_window() {
    if (!made(Call::create_window)) {
        return false;
    }
    // Cleared so that a quit posted for an earlier window does not end the new window's loop at
    // once; a failed creation returns before either reset.
    quit = false;
    start_frame_count();
    return true;
}

LoopEvent next_event() {
    if (quit) {
        return LoopEvent::quit;
    }
    // A posted quit wins over the queue, which is then never drained; queued events win over
    // ticks, one served per look.
    if (!queue.empty()) {
        const Queued event = queue.front();
        queue.pop_front();
        if (event.resize) {
            window_resized(event.width, event.height);
        }
        return LoopEvent::served;
    }
    return frame_tick_due() ? LoopEvent::tick : LoopEvent::none;
}

bool close() {
    events_at_close = static_cast<int>(fake_window::events().size());
    return made(Call::close);
}

const GraphicsBackend backend{
    .open = step<Call::open>,
    .create_window = create_window,
    .get_device = step<Call::get_device>,
    .choose_format = step<Call::choose_format>,
    .set_format = step<Call::set_format>,
    .create_context = step<Call::create_context>,
    .make_current = step<Call::make_current>,
    .raise_and_focus = [] { made(Call::raise_and_focus); },
    .next_event = next_event,
    .swap_buffers = [] { ++swap_count; },
    .post_quit = [] { quit = true; },
    .release_current = step<Call::release_current>,
    .delete_context = step<Call::delete_context>,
    .release_device = step<Call::release_device>,
    .destroy_window = step<Call::destroy_window>,
    .close = close,
};

}  // namespace

void install() {
    failing.clear();
    calls.clear();
    queue.clear();
    swap_count = 0;
    events_at_close = -1;
    quit = false;
    gfx.backend = &backend;
}

void fail(Call call) {
    failing.push_back(call);
}

std::vector<std::string> log() {
    return calls;
}

uint32_t swaps() {
    return swap_count;
}

int events_before_close() {
    return events_at_close;
}

void queue_resize(int32_t width, int32_t height) {
    queue.push_back({true, width, height});
}

void queue_input() {
    queue.push_back({false, 0, 0});
}

}  // namespace null_graphics
