// TODO(integration): delete, with the --wrap options that bring it in. Until
// the graphics test keeps its per-second counts and its GL strings itself,
// the program takes them at the two places it would: where the context is
// made current and where a tick is counted. The linker sends the graphics
// test's calls of those two functions here first.
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstring>

#include "app/gfx_figures.h"
#include "gfx/frame_rate.h"

extern "C" {
Bool __real_glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read,
                                  GLXContext context);
bool __real__Z10count_tickR9FrameRateRjS1_PDsm(FrameRate& rate, uint32_t& frames, uint32_t& result,
                                               char16_t* text, size_t capacity);
}

namespace {

void copy_gl_string(GLenum name, char (&out)[128]) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    std::strncpy(out, text != nullptr ? text : "", sizeof out - 1);
    out[sizeof out - 1] = '\0';
}

uint32_t counts_so_far[30];

}  // namespace

extern "C" Bool __wrap_glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read,
                                             GLXContext context) {
    const Bool made = __real_glXMakeContextCurrent(display, draw, read, context);
    if (made && context != nullptr) {
        copy_gl_string(GL_VENDOR, gl_strings.vendor);
        copy_gl_string(GL_RENDERER, gl_strings.renderer);
        copy_gl_string(GL_VERSION, gl_strings.version);
    }
    return made;
}

extern "C" bool __wrap__Z10count_tickR9FrameRateRjS1_PDsm(FrameRate& rate, uint32_t& frames,
                                                          uint32_t& result, char16_t* text,
                                                          size_t capacity) {
    const uint32_t tick = rate.fps_ticks;
    if (tick < 30) {
        counts_so_far[tick] = frames;
    }
    const bool over =
        __real__Z10count_tickR9FrameRateRjS1_PDsm(rate, frames, result, text, capacity);
    if (over) {
        std::memcpy(frames_per_tick, counts_so_far, sizeof frames_per_tick);
    }
    return over;
}
