/*
 * Keeps only double-buffered RGBA window configurations with at least 16-bit colour and depth,
 * then returns the one with the smallest depth buffer; strict < keeps the earliest among equal
 * depths.
 */
#include "gfx/config_pick.h"

int pick_surface_config(const SurfaceConfig* configs, int count) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const SurfaceConfig& c = configs[i];
        if (!c.window || !c.rgba || !c.double_buffered || c.colour_bits < wanted_colour_bits ||
            c.depth_bits < wanted_depth_bits) {
            continue;
        }
        if (best < 0 || c.depth_bits < configs[best].depth_bits) {
            best = i;
        }
    }
    return best;
}
