/*
 * Reads back rendered pixels and predicts where scene points land, so tests can check a colour at
 * a known place. project() mirrors a camera at z = 10 with a 60 degree vertical field and an
 * 800/600 aspect, mapping normalised coordinates to window pixels with y up. clear_of_stars
 * replays the star generator on a fresh thread to learn every star's position.
 */
#include "scene_pixels.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "platform/opengl.h"

namespace scene_pixels {

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

Pixel Frame::at(int x, int y) const {
    // Three bytes per pixel and rows without padding, as the pack alignment of 1 below ensures;
    // row y counts from the bottom.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Frame read_back_buffer() {
    Frame frame;
    frame.rgb.resize(static_cast<size_t>(width) * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
    return frame;
}

ScreenPoint project(double x, double y, double z) {
    const double depth = 10.0 - z;
    if (depth <= 1.0) {
        return {0, 0, false};
    }
    // f = 1/tan(30 degrees), about 1.732: e.g. the point (1, 0, 0) at depth 10 gives ndc_x = 1.732
    // / 1.333 / 10, about 0.13, and pixel x about 452.
    const double f = 1.0 / std::tan(std::numbers::pi / 6);
    const double ndc_x = f / (800.0 / 600.0) * x / depth;
    const double ndc_y = f * y / depth;
    return {(ndc_x + 1) * width / 2, (ndc_y + 1) * height / 2,
            std::fabs(ndc_x) < 1 && std::fabs(ndc_y) < 1};
}

std::vector<StarPoint> expected_stars() {
    std::vector<StarPoint> stars;
    // A new thread's generator is in the state every graphics thread starts in.
    std::thread fresh([&stars] {
        for (int i = 0; i < star_count; ++i) {
            stars.push_back(next_star_point());
        }
    });
    fresh.join();
    return stars;
}

bool clear_of_stars(double x, double y) {
    static const std::vector<StarPoint> stars = expected_stars();
    for (const StarPoint& s : stars) {
        const ScreenPoint p = project(s.x, s.y, s.z);
        if (p.in_view && std::hypot(p.x - x, p.y - y) < 12) {
            return false;
        }
    }
    return true;
}

bool red(const Pixel& p) {
    return p.r >= 250 && p.b <= 60;
}

bool lit_floor(const Pixel& p) {
    return p.r >= 40 && std::abs(p.r - p.g) <= 2 && p.b <= 10;
}

bool black(const Pixel& p) {
    return p.r == 0 && p.g == 0 && p.b == 0;
}

}  // namespace scene_pixels
