// The graphics thread: window and context, then frames back to back while
// the window's events and the one-second tick are served between them.
#include <algorithm>
#include <iterator>

#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "platform/clock.h"
#include "platform/window_ops.h"

uint32_t frames_this_second = 0;
uint32_t frame_rate_result = 0;
uint32_t frames_per_tick[ticks_per_test] = {};

namespace {

// The counters and the tick schedule of the current graphics test.
FrameRate frame_rate{};

}  // namespace

int64_t (*frame_clock)() = monotonic_ms;

void start_frame_count() {
    start_frame_rate(frame_rate, frames_this_second, frame_clock());
}

bool frame_tick_due() {
    return tick_due(frame_rate, frame_clock());
}

bool serve_frame_tick() {
    char16_t text[32];
    const bool over =
        count_tick(frame_rate, frames_this_second, frame_rate_result, text, std::size(text));
    set_status_text(text);
    if (over) {
        std::copy(std::begin(frame_rate.per_tick), std::end(frame_rate.per_tick), frames_per_tick);
    }
    return over;
}

void graphics_thread(void*) {
    if (create_graphics_window() == 0) {
        show_message_box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error);
        close_main_window();
        return;
    }
    const GraphicsBackend& backend = *graphics_backend;
    for (;;) {
        switch (backend.next_event()) {
            case LoopEvent::quit:
                destroy_graphics_window();
                return;
            case LoopEvent::served:
                break;
            case LoopEvent::tick:
                if (serve_frame_tick()) {
                    backend.post_quit();
                }
                break;
            case LoopEvent::none:
                graphics_scene.draw();
                backend.swap_buffers();
                break;
        }
    }
}
