// Choosing the drawing surface's configuration from what the display offers.
// The display's own order puts deeper depth buffers first, so the pick is
// made here on purpose.
#pragma once

struct SurfaceConfig {
    bool window;  // can draw to a window and has a visual
    bool rgba;
    bool double_buffered;
    int colour_bits;  // red + green + blue
    int depth_bits;
};

inline constexpr int wanted_colour_bits = 16;
inline constexpr int wanted_depth_bits = 16;

// The index of the double-buffered RGBA window configuration with at least
// 16 colour bits and the smallest depth buffer of at least 16 bits; among
// equals the first one offered. -1 when none qualifies.
int pick_surface_config(const SurfaceConfig* configs, int count);
