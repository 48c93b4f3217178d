// The graphics thread: window and context, then frames back to back while
// the window's events and the one-second tick are served between them.
#include <algorithm>
#include <iterator>

#include "gfx/backend.h"
#include "gfx/backend_events.h"
#include "gfx/gfx.h"
#include "platform/window_ops.h"

namespace {

// One tick: the past second's "%dFPS" in the status line, counted; true on
// the last tick of the test.
bool serve_frame_tick() {
    char16_t text[32];
    const bool over = count_tick(gfx.frame_rate, gfx.frames_this_second, gfx.frame_rate_result,
                                 text, std::size(text));
    set_status_text(text);
    if (over) {
        std::copy(std::begin(gfx.frame_rate.per_tick), std::end(gfx.frame_rate.per_tick),
                  gfx.frames_per_tick);
    }
    return over;
}

}  // namespace

void start_frame_count() {
    start_frame_rate(gfx.frame_rate, gfx.frames_this_second, gfx.frame_clock());
}

bool frame_tick_due() {
    return tick_due(gfx.frame_rate, gfx.frame_clock());
}

void window_resized(int32_t width, int32_t height) {
    gfx.scene.resize(width, height);
}

void graphics_thread(void*) {
    if (create_graphics_window() == 0) {
        show_message_box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error);
        close_main_window();
        return;
    }
    const GraphicsBackend& backend = *gfx.backend;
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
                gfx.scene.draw();
                backend.swap_buffers();
                break;
        }
    }
}
