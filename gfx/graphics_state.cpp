// The graphics test's run-time state, and the one place where the window
// system under it is chosen.
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "platform/clock.h"

namespace {

GraphicsState fresh_state() {
    GraphicsState state{};
    state.backend = &os_graphics_backend();
    state.scene = product_scene;
    state.frame_clock = monotonic_ms;
    return state;
}

}  // namespace

GraphicsState gfx = fresh_state();

void reset_graphics() {
    gfx = fresh_state();
}
