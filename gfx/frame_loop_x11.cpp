// The graphics thread: window and context, then frames back to back while
// the window's events and the one-second tick are served between them.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <iterator>

#include "gfx/frame_rate.h"
#include "gfx/gfx.h"
#include "gfx/graphics_x11.h"
#include "platform/clock.h"
#include "platform/window_ops.h"

FrameRate gfx_frame_rate{};

namespace {

void handle_event(const XEvent& event) {
    if (event.type == ConfigureNotify && event.xconfigure.window == gfx.window) {
        const int width = event.xconfigure.width;
        const int height = event.xconfigure.height;
        if (width != gfx.width || height != gfx.height) {
            gfx.width = width;
            gfx.height = height;
            XResizeWindow(gfx.display, gfx.surface, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
            scene_resize(width, height);
        }
    }
    // Close requests, keys and clicks are swallowed: only the ticks end the test.
}

// The status line shows the past second's frames; true on the last tick.
bool serve_tick() {
    char16_t text[32];
    const bool over =
        count_tick(gfx_frame_rate, frames_this_second, frame_rate_result, text, std::size(text));
    set_status_text(text);
    return over;
}

}  // namespace

void graphics_thread(void*) {
    if (create_graphics_window() == 0) {
        show_message_box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error);
        close_main_window();
        return;
    }
    bool quit = false;
    while (!quit) {
        if (XPending(gfx.display) > 0) {
            XEvent event;
            XNextEvent(gfx.display, &event);
            handle_event(event);
        } else if (tick_due(gfx_frame_rate, monotonic_ms())) {
            quit = serve_tick();
        } else {
            scene_draw();
            glXSwapBuffers(gfx.display, gfx.drawable);
        }
    }
    destroy_graphics_window();
}
