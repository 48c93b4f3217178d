// TODO(integration): the graphics test declares these two in gfx/gfx.h;
// include that instead and delete this header, gfx_figures_interim.cpp and
// gfx_figures_interim_glx.cpp with their lines in CMakeLists.txt.
#pragma once

#include <cstdint>

// The per-second frame counts of the last graphics test that reached its
// 30th tick.
extern uint32_t frames_per_tick[30];

// The GL strings of the last graphics test's context, read once right after
// it was made current.
struct GlStrings {
    char vendor[128];
    char renderer[128];
    char version[128];
};
extern GlStrings gl_strings;
