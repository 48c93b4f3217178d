// Reading the scene back: the back buffer as pixels, where a point of the
// scene lands in the 800x600 window, and what the scene's parts look like
// there. Shared by the scene's own tests and the frame loop's.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "gfx/scene.h"

namespace scene_pixels {

inline constexpr int width = 800;
inline constexpr int height = 600;

struct Pixel {
    int r, g, b;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p);

struct Frame {
    std::vector<uint8_t> rgb;  // bottom row first, as glReadPixels gives it
    Pixel at(int x, int y) const;
};

// The current context's back buffer, before the swap.
Frame read_back_buffer();

// Where a point of the scene, turned by 0 degrees, lands in the window: view
// from (0, 0, 10) towards the origin, 60 degrees vertical field.
struct ScreenPoint {
    double x, y;
    bool in_view;
};
ScreenPoint project(double x, double y, double z);

// The star field every graphics thread records.
std::vector<StarPoint> expected_stars();
// Stars are 10-pixel white points whose light adds to whatever else covers
// them; colour checks look only where no star reaches.
bool clear_of_stars(double x, double y);

// The emitted red of the red sphere over its lit material.
bool red(const Pixel& p);
// The floor emits nothing: the light alone shows it, yellowish grey.
bool lit_floor(const Pixel& p);
bool black(const Pixel& p);

}  // namespace scene_pixels
