// Where the windows go and how big their controls are, in pixels.
#pragma once

#include <cstdint>

struct ScreenPoint {
    int32_t x;
    int32_t y;
};

// Top-left corner of a window centred on the screen: each size is halved on
// its own, truncated toward zero, before the subtraction.
ScreenPoint centred_position(int32_t screen_width, int32_t screen_height, int32_t window_width,
                             int32_t window_height);

// A rectangle in dialog units or in pixels.
struct DialogRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Dialog units to pixels: the base units are 6 x 13 pixels at 96 DPI and
// grow with the logical DPI; a horizontal unit is a quarter of the base
// width, a vertical one an eighth of the base height. Rounded to nearest,
// halves away from zero.
int32_t dialog_x_to_pixels(int32_t units, int32_t dpi);
int32_t dialog_y_to_pixels(int32_t units, int32_t dpi);
// A rectangle is mapped edge by edge, so that neighbouring controls meet.
DialogRect dialog_rect_to_pixels(DialogRect units, int32_t dpi_x, int32_t dpi_y);
