#include "shapes/torus_mesh.h"

#include <cmath>

namespace {

// Slightly short of two pi; the rings and sides are laid out with this value,
// so the last ring stops a hair short of closing the surface.
constexpr double turn = 6.2831853071794;

TorusVertex vertex_at(double r, double big_r, int ring, int side) {
    const double theta = (ring * turn) / torus_rings;
    const double phi = (side * turn) / torus_sides;
    const double cos_theta = std::cos(theta);
    const double sin_theta = std::sin(theta);
    const double cos_phi = std::cos(phi);
    const double sin_phi = std::sin(phi);
    const double dist = big_r + r * cos_phi;
    return {{cos_theta * cos_phi, -(sin_theta * cos_phi), sin_phi},
            {cos_theta * dist, -(sin_theta * dist), r * sin_phi}};
}

}  // namespace

void torus_mesh(double inner_radius, double outer_radius, TorusQuad* quads) {
    TorusQuad* quad = quads;
    for (int i = 0; i < torus_rings; ++i) {
        for (int j = 0; j < torus_sides; ++j) {
            quad->vertices[0] = vertex_at(inner_radius, outer_radius, i, j + 1);
            quad->vertices[1] = vertex_at(inner_radius, outer_radius, i + 1, j + 1);
            quad->vertices[2] = vertex_at(inner_radius, outer_radius, i + 1, j);
            quad->vertices[3] = vertex_at(inner_radius, outer_radius, i, j);
            ++quad;
        }
    }
}
