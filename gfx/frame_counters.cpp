/*
 * The X11 frame loop's per-second frame count and the test's average, both zero at start.
 */
#include "gfx/gfx.h"

uint32_t frames_this_second = 0;
uint32_t frame_rate_result = 0;
