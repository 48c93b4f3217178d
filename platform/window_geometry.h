// Where a window goes on the screen.
#pragma once

// The left (or top) edge that centres a window of window_size on a screen of
// screen_size: each halving truncates toward zero, and a window larger than
// the screen hangs off both sides, unclamped.
inline int centred_origin(int screen_size, int window_size) {
    return screen_size / 2 - window_size / 2;
}
