/*
 * Maps dialog-unit layouts to pixels for a given logical DPI and centres a window on the screen.
 * The rectangle mapping is built on the two per-axis conversions, which share one rounding helper.
 */
#include "app/layout.h"
#include "platform/window_geometry.h"

namespace {

// numerator / denominator rounded to nearest, halves away from zero, for a
// positive denominator.
int32_t rounded_quotient(int64_t numerator, int64_t denominator) {
    // Adding half the denominator to the magnitude before truncating rounds halves away from zero:
    // -5 over 2 gives -((5 + 1) / 2) = -3.
    const int64_t half = denominator / 2;
    const int64_t q =
        numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
    return static_cast<int32_t>(q);
}

constexpr int64_t reference_dpi = 96;
constexpr int64_t base_width = 6;    // pixels at 96 DPI
constexpr int64_t base_height = 13;  // pixels at 96 DPI

}  // namespace

ScreenPoint centred_position(int32_t screen_width, int32_t screen_height, int32_t window_width,
                             int32_t window_height) {
    return ScreenPoint{centred_origin(screen_width, window_width),
                       centred_origin(screen_height, window_height)};
}

int32_t dialog_x_to_pixels(int32_t units, int32_t dpi) {
    // For example, 10 units at 144 DPI give 10 * 6 * 144 = 8640 over 384, which is 22.5 and rounds
    // to 23.
    return rounded_quotient(int64_t{units} * base_width * dpi, 4 * reference_dpi);
}

int32_t dialog_y_to_pixels(int32_t units, int32_t dpi) {
    return rounded_quotient(int64_t{units} * base_height * dpi, 8 * reference_dpi);
}

DialogRect dialog_rect_to_pixels(DialogRect units, int32_t dpi_x, int32_t dpi_y) {
    const int32_t left = dialog_x_to_pixels(units.x, dpi_x);
    const int32_t top = dialog_y_to_pixels(units.y, dpi_y);
    // The width is the difference of the converted edges. At 96 DPI, x = 1 and width = 1 give left
    // 2 and right 3, so the width is 1, where converting the width alone would give 2.
    const int32_t right = dialog_x_to_pixels(units.x + units.width, dpi_x);
    const int32_t bottom = dialog_y_to_pixels(units.y + units.height, dpi_y);
    return DialogRect{left, top, right - left, bottom - top};
}
