/*
 * Computes a mode's refresh rate as the pixel clock divided by h_total times the lines one pass
 * scans, or 0 when either is zero.
 */
#include "gfx/refresh.h"

double mode_refresh_hz(uint64_t pixel_clock_hz, unsigned h_total, unsigned v_total, bool interlaced,
                       bool double_scan) {
    double lines = v_total;
    if (interlaced) {
        lines /= 2;
    }
    if (double_scan) {
        lines *= 2;
    }
    if (h_total == 0 || lines <= 0) {
        return 0;
    }
    // For example, 148500000 Hz over 2200 × 1125 gives 60 Hz; interlaced, 2200 × 562.5 gives 120.
    return static_cast<double>(pixel_clock_hz) / (static_cast<double>(h_total) * lines);
}
