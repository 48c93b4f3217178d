#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "shapes/torus_mesh.h"

namespace {

constexpr double half_root_two = 0.70710678118654752;

struct Mesh {
    TorusQuad quads[torus_quad_count];
};

double from_axis(const double* p) {
    return std::hypot(p[0], p[1]);
}

TEST(TorusMesh, FirstVertexAndExtentOfTheSceneTorus) {
    static Mesh mesh;
    torus_mesh(1.0, 2.0, mesh.quads);
    const TorusVertex& first = mesh.quads[0].vertices[0];
    EXPECT_NEAR(first.position[0], 2.0 + half_root_two, 1e-12);
    EXPECT_NEAR(first.position[1], 0.0, 1e-12);
    EXPECT_NEAR(first.position[2], half_root_two, 1e-12);
    EXPECT_NEAR(first.normal[0], half_root_two, 1e-12);
    EXPECT_NEAR(first.normal[1], 0.0, 1e-12);
    EXPECT_NEAR(first.normal[2], half_root_two, 1e-12);

    double nearest = 10, farthest = 0, lowest = 10, highest = -10;
    for (const TorusQuad& quad : mesh.quads) {
        for (const TorusVertex& v : quad.vertices) {
            nearest = std::min(nearest, from_axis(v.position));
            farthest = std::max(farthest, from_axis(v.position));
            lowest = std::min(lowest, v.position[2]);
            highest = std::max(highest, v.position[2]);
            EXPECT_NEAR(std::hypot(v.normal[0], v.normal[1], v.normal[2]), 1.0, 1e-12);
        }
    }
    EXPECT_NEAR(nearest, 1.0, 1e-12);
    EXPECT_NEAR(farthest, 3.0, 1e-12);
    EXPECT_NEAR(lowest, -1.0, 1e-12);
    EXPECT_NEAR(highest, 1.0, 1e-12);
}

TEST(TorusMesh, QuadsGoRingAfterRingAndFaceOutward) {
    static Mesh mesh;
    torus_mesh(1.0, 2.0, mesh.quads);
    for (int q = 0; q < torus_quad_count; ++q) {
        const TorusVertex* v = mesh.quads[q].vertices;
        // Within a ring each quad's (i, j + 1) edge is the next quad's (i, j) edge.
        if (q % torus_sides != torus_sides - 1) {
            const TorusVertex* next = mesh.quads[q + 1].vertices;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(next[3].position[k], v[0].position[k]) << q;
                EXPECT_EQ(next[2].position[k], v[1].position[k]) << q;
            }
        }
        // Counter-clockwise seen from outside: the winding agrees with the normals.
        double a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = v[1].position[k] - v[0].position[k];
            b[k] = v[2].position[k] - v[1].position[k];
        }
        const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
        double facing = 0;
        for (int k = 0; k < 3; ++k) {
            facing += cross[k] * (v[0].normal[k] + v[2].normal[k]);
        }
        EXPECT_GT(facing, 0.0) << q;
    }
    // The second quad of the first ring starts one side further round the tube.
    EXPECT_NEAR(mesh.quads[1].vertices[0].position[2], 1.0, 1e-12);
    // Ring 1 starts turned by a fifteenth of a turn, clockwise seen from +z.
    const double* ring1 = mesh.quads[torus_sides].vertices[3].position;
    EXPECT_NEAR(std::atan2(ring1[1], ring1[0]), -2 * std::numbers::pi / 15, 1e-12);
}

TEST(TorusMesh, LastRingStopsShortOfTheFirstByTheAngleConstant) {
    static Mesh mesh;
    torus_mesh(1.0, 2.0, mesh.quads);
    // Quad (14, 0) reaches ring 15 at angle 6.2831853071794, about 1.87e-13 short
    // of a full turn; with a true full turn y would be of order 1e-16.
    const double* p = mesh.quads[14 * torus_sides].vertices[2].position;
    EXPECT_NEAR(p[1], 3.0 * (2 * std::numbers::pi - 6.2831853071794), 1e-14);
    EXPECT_GT(p[1], 5e-13);
}

}  // namespace
