// The torus's quads as they are emitted: ring after ring, side after side.
#pragma once

inline constexpr int torus_sides = 8;
inline constexpr int torus_rings = 15;
inline constexpr int torus_quad_count = torus_sides * torus_rings;

struct TorusVertex {
    double normal[3];
    double position[3];
};

struct TorusQuad {
    TorusVertex vertices[4];
};

// Fills `quads` (torus_quad_count of them) for a tube of radius
// `inner_radius` around a centre circle of radius `outer_radius` in the x-y
// plane.
void torus_mesh(double inner_radius, double outer_radius, TorusQuad* quads);
