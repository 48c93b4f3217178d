// The refresh rate of the display the graphics test draws on, read apart
// from the test with a connection of its own, for the report.
#pragma once

#include <cstdint>

// In Hz; 0 when there is no display or it does not say.
double read_refresh_rate();

// A video mode's refresh rate from its timings: the pixel clock over the
// pixels of a whole frame, blanking included. Interlaced modes draw two
// fields a frame, double-scanned ones each line twice. 0 for empty timings.
double mode_refresh_hz(uint64_t pixel_clock_hz, unsigned h_total, unsigned v_total, bool interlaced,
                       bool double_scan);
