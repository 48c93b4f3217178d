/*
 * Calls the product's scene functions directly, on a thread made here that stands in for the
 * graphics thread, and checks the pixels, the shape cache, the spin angle and the star list.
 * run_graphics_test creates the real window and context, draws frames one at a time, and stores
 * everything it sees in a GraphicsTest. The tests only read these stored values. SetUpTestSuite
 * runs it twice, so each check also covers a second window and context made after the first has
 * been torn down. SceneResize works on the test's own thread and checks the GL state that
 * scene_resize leaves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "fake_window_ops.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/scene.h"
#include "platform/opengl.h"
#include "scene_pixels.h"
#include "shapes/shapes.h"

namespace {

using namespace scene_pixels;

// A copy of one cache node, taken while its context is current. is_list_here records whether the
// node's list name is a display list there.
struct CachedShape {
    const ShapeNode* node;
    uint32_t list_name;
    std::vector<double> parameters;
    bool is_list_here;
};

struct CacheSnapshot {
    std::vector<CachedShape> spheres;
    std::vector<CachedShape> tori;
    // The number of shape kinds, other than sphere and torus, whose cache list is not empty.
    int other_kinds_used = 0;
};

// The node pointer is compared too, so equal snapshots mean the same nodes were kept, not just
// equal ones rebuilt.
bool operator==(const CachedShape& a, const CachedShape& b) {
    return a.node == b.node && a.list_name == b.list_name && a.parameters == b.parameters &&
           a.is_list_here == b.is_list_here;
}

std::vector<CachedShape> shapes_of(int32_t kind) {
    std::vector<CachedShape> shapes;
    // Walks the kind's linked list from its head. glIsList needs the context current, so this only
    // runs on the graphics thread.
    for (const ShapeNode* node = shape_cache.heads[kind]; node != nullptr; node = node->next) {
        shapes.push_back({node,
                          node->list_name,
                          {node->parameters, node->parameters + node->parameter_count},
                          glIsList(node->list_name) == GL_TRUE});
    }
    return shapes;
}

CacheSnapshot snapshot_cache() {
    CacheSnapshot snapshot;
    snapshot.spheres = shapes_of(sphere_kind);
    snapshot.tori = shapes_of(torus_kind);
    for (int32_t kind = 0; kind < shape_kind_count; ++kind) {
        if (kind != sphere_kind && kind != torus_kind && shape_cache.heads[kind] != nullptr) {
            ++snapshot.other_kinds_used;
        }
    }
    return snapshot;
}

// The star list's points in its own coordinates, through feedback under an
// orthographic view that maps them one to one onto window units.
std::vector<StarPoint> star_list_points() {
    // Each point takes 4 floats in GL_3D feedback (token, x, y, z); the 64 extra are spare room.
    std::vector<GLfloat> buffer(star_count * 4 + 64);
    glViewport(0, 0, 32, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With a 32-pixel viewport and a 32-unit ortho span, window x = x + 16, and the same holds for
    // y. Depth = (1 − z/64) / 2, so z = 64 × (1 − 2 × depth). For example, z = 32 gives depth
    // 0.25, and 64 × (1 − 0.5) = 32.
    glOrtho(-16, 16, -16, 16, -64, 64);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(gfx.star_list);
    // Leaving feedback mode returns the number of values written. A negative count, which GL
    // returns when the buffer overflowed, makes the loop below run zero times.
    const GLint values = glRenderMode(GL_RENDER);
    std::vector<StarPoint> points;
    for (GLint i = 0; i + 3 < values; i += 4) {
        // Anything other than a point means the list drew something else, and the empty result
        // then fails the size check.
        if (buffer[i] != GL_POINT_TOKEN) {
            return {};
        }
        // Rounding removes the float error of the viewport round trip.
        points.push_back({std::round(buffer[i + 1] - 16), std::round(buffer[i + 2] - 16),
                          std::round(64 * (1 - 2 * buffer[i + 3]))});
    }
    return points;
}

// What one graphics test of the product does to the scene, on a thread of its
// own like the graphics thread, recorded for the checks below.
struct GraphicsTest {
    bool window_opened = false;
    int32_t init_result = 0;
    // −1 so that a run that never got this far cannot pass for the 0 expected after init.
    float spin_after_init = -1;
    Frame first_frame;
    CacheSnapshot after_first_frame;
    CacheSnapshot after_third_frame;
    float spin_after_frames[3] = {};
    uint32_t frames_counted = 0;
    float spin_past_a_turn = 0;
    std::vector<StarPoint> stars;
};

GraphicsTest run_graphics_test() {
    GraphicsTest t;
    // Every GL call happens inside this thread, and the values are read only after join.
    std::thread graphics_thread([&t] {
        // The product's own set-up: window, context, scene_resize(800, 600)
        // and scene_init; the frames are then drawn here, one at a time.
        t.window_opened = create_graphics_window() == 1;
        // With no window, the run stops and every field keeps its default, which the first test's
        // assertion catches.
        if (!t.window_opened) {
            return;
        }
        t.spin_after_init = gfx.spin_angle;
        scene_draw();
        t.first_frame = read_back_buffer();
        t.after_first_frame = snapshot_cache();
        t.spin_after_frames[0] = gfx.spin_angle;
        scene_draw();
        t.spin_after_frames[1] = gfx.spin_angle;
        scene_draw();
        t.spin_after_frames[2] = gfx.spin_angle;
        t.after_third_frame = snapshot_cache();
        t.frames_counted = gfx.frames_this_second;
        // Two more frames from 359 should give 361, which shows the angle is not wrapped at 360.
        gfx.spin_angle = 359.0f;  // as after 359 frames
        scene_draw();
        scene_draw();
        t.spin_past_a_turn = gfx.spin_angle;
        // Read after the draws, since star_list_points replaces the viewport and the matrices.
        t.stars = star_list_points();
        t.init_result = scene_init();  // once more: it never refuses
        destroy_graphics_window();
    });
    graphics_thread.join();
    return t;
}

class Scene : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Runs once for the whole suite. The second run starts only after the first has destroyed
        // its window.
        first_ = run_graphics_test();
        second_ = run_graphics_test();
    }
    static std::vector<const GraphicsTest*> both() { return {&first_, &second_}; }
    static GraphicsTest first_;
    static GraphicsTest second_;
};

GraphicsTest Scene::first_;
GraphicsTest Scene::second_;

// Frame 1 is drawn at 0 degrees, so scene coordinates are world coordinates.
TEST_F(Scene, FirstFrameShowsEachPartWhereTheGeometryPutsIt) {
    struct Spot {
        const char* what;
        double x, y, z;  // in the scene
        // An offset in pixels from the projected point, with positive dy pointing up.
        int dx, dy;      // pixels away from where that lands
        std::function<bool(const Pixel&)> looks_right;
    };
    const Spot spots[] = {
        // The red sphere of radius 1 at (-6, 0, 0) covers about 52 pixels
        // round its centre; its highlight sits near the centre.
        {"red sphere, left", -6, 0, 0, -30, 0, red},
        {"red sphere, right", -6, 0, 0, 30, 0, red},
        {"red sphere, top", -6, 0, 0, 0, 30, red},
        {"red sphere, bottom", -6, 0, 0, 0, -30, red},
        {"left of the red sphere", -6, 0, 0, -75, 0, black},
        {"above the red sphere", -6, 0, 0, 0, 75, black},
        // Far floor strips lie below it.
        {"below the red sphere", -6, 0, 0, 0, -75, [](const Pixel& p) { return p.r < 100; }},
        // The first strip of the floor nearer than the eye runs from z = 4 to 5.
        {"floor strip", 0, -3, 4.5, 0, 0, lit_floor},
        {"floor strip, left", -2, -3, 4.5, 0, 0, lit_floor},
        {"gap between strips", 0, -3, 2, 0, 0, black},
        {"green torus, top of the ring", -5, 2, -3, 0, 0,
         [](const Pixel& p) { return p.g >= 250; }},
        {"hole of the green torus", -5, 0, -4, 0, 0, black},
        {"sky", 1, 4.5, 0, 0, 0, black},
        {"sky, upper left", -5, 3.5, 2, 0, 0, black},
        {"sky, upper right", 5, 3.5, 2, 0, 0, black},
    };
    for (const GraphicsTest* t : both()) {
        ASSERT_TRUE(t->window_opened);
        EXPECT_EQ(t->init_result, 1);
        for (const Spot& s : spots) {
            const ScreenPoint centre = project(s.x, s.y, s.z);
            ASSERT_TRUE(centre.in_view) << s.what;
            const ScreenPoint p = {centre.x + s.dx, centre.y + s.dy, true};
            // A star drawn over the spot would hide the colour under test, so the spot is reported
            // rather than checked.
            if (!clear_of_stars(p.x, p.y)) {
                ADD_FAILURE() << s.what << " is covered by a star; pick another spot";
                continue;
            }
            const Pixel pixel = t->first_frame.at(static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_TRUE(s.looks_right(pixel))
                << s.what << " at " << p.x << ", " << p.y << ": " << pixel;
        }
    }
}

TEST_F(Scene, StarsShowWhite) {
    // The first few stars of the upper half, where nothing but stars is drawn.
    int checked = 0;
    for (const StarPoint& s : expected_stars()) {
        const ScreenPoint p = project(s.x, s.y, s.z);
        // Keeps only stars in view and at least 140 rows above the middle, and only the first five
        // of those.
        if (!p.in_view || p.y < height / 2 + 140 || checked == 5) {
            continue;
        }
        ++checked;
        for (const GraphicsTest* t : both()) {
            const Pixel pixel = t->first_frame.at(static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_TRUE(pixel.r >= 250 && pixel.g >= 250 && pixel.b >= 250)
                << "star at " << s.x << ", " << s.y << ", " << s.z << ": " << pixel;
        }
    }
    EXPECT_EQ(checked, 5);
}

TEST_F(Scene, SecondGraphicsTestDrawsTheSameFrame) {
    ASSERT_EQ(first_.first_frame.rgb.size(), second_.first_frame.rgb.size());
    // The two runs must match byte for byte.
    EXPECT_TRUE(first_.first_frame.rgb == second_.first_frame.rgb);
}

TEST_F(Scene, StarListHoldsTheSameFieldInEveryGraphicsTest) {
    const std::vector<StarPoint> expected = expected_stars();
    for (const GraphicsTest* t : both()) {
        ASSERT_EQ(t->stars.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(t->stars[i].x, expected[i].x) << i;
            ASSERT_EQ(t->stars[i].y, expected[i].y) << i;
            ASSERT_EQ(t->stars[i].z, expected[i].z) << i;
        }
    }
}

TEST_F(Scene, FirstFrameCompilesEachShapeOnceAndLaterFramesOnlyReplay) {
    for (const GraphicsTest* t : both()) {
        const CacheSnapshot& cache = t->after_first_frame;
        // Two sphere nodes with radii 2 and 1, listed in the order the cache holds them.
        ASSERT_EQ(cache.spheres.size(), 2u);
        EXPECT_EQ(cache.spheres[0].parameters, std::vector<double>{2.0});
        EXPECT_EQ(cache.spheres[1].parameters, std::vector<double>{1.0});
        // One torus node although the frame draws two: the second call replayed.
        ASSERT_EQ(cache.tori.size(), 1u);
        EXPECT_EQ(cache.tori[0].parameters, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(cache.other_kinds_used, 0);
        for (const CachedShape& shape : cache.spheres) {
            EXPECT_TRUE(shape.is_list_here);
        }
        EXPECT_TRUE(cache.tori[0].is_list_here);

        // The same nodes, names and parameters after frame 3, so frames 2 and 3 compiled nothing.
        EXPECT_TRUE(t->after_third_frame.spheres == cache.spheres);
        EXPECT_TRUE(t->after_third_frame.tori == cache.tori);
    }
}

TEST_F(Scene, SpinGrowsByOneDegreePerFrameWithoutWrapping) {
    for (const GraphicsTest* t : both()) {
        // Init sets the angle back to 0 although the previous run ended at 361.
        EXPECT_EQ(t->spin_after_init, 0.0f);  // reset although the last test left 361
        EXPECT_EQ(t->spin_after_frames[0], 1.0f);
        EXPECT_EQ(t->spin_after_frames[1], 2.0f);
        EXPECT_EQ(t->spin_after_frames[2], 3.0f);
        EXPECT_EQ(t->frames_counted, 3u);
        EXPECT_EQ(t->spin_past_a_turn, 361.0f);
    }
}

TEST(SceneResize, SetsViewportAndProjection) {
    fake_window::reset();
    // Runs on the test's thread, so the context is made current here.
    ASSERT_EQ(create_graphics_window(), 1);
    struct Size {
        int32_t width, height;
        GLint viewport_height;
        double aspect;
    };
    // A height of 0 gives viewport height 1 and aspect 640 / 1 = 640.
    const Size sizes[] = {{800, 600, 600, 800.0 / 600.0}, {640, 0, 1, 640.0}, {1, 1, 1, 1.0}};
    for (const Size& s : sizes) {
        scene_resize(s.width, s.height);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], s.width);
        EXPECT_EQ(viewport[3], s.viewport_height);
        GLdouble projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // projection[5] = cot(60° / 2) = cot 30° = √3.
        EXPECT_NEAR(projection[5], std::sqrt(3.0), 1e-6);  // 60 degrees vertical
        // projection[0] is projection[5] divided by the aspect, so their ratio is the aspect.
        EXPECT_NEAR(projection[5] / projection[0], s.aspect, 1e-6 * s.aspect);
        // (far + near) / (near − far) = 101 / −99.
        EXPECT_NEAR(projection[10], -101.0 / 99.0, 1e-6);  // near 1, far 100
        GLdouble modelview[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        // The modelview translation of −10 along z puts the eye at z = 10.
        EXPECT_NEAR(modelview[14], -10.0, 1e-6);  // eye at z = 10
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
    }

    // Sizes reported before the context exists change nothing.
    scene_resize(800, 600);
    // With the context released, scene_resize(320, 0) must return before touching GL, so once the
    // context is current again the viewport is still 800 by 600.
    ASSERT_TRUE(gfx.backend->release_current());
    EXPECT_FALSE(scene_context_current());
    scene_resize(320, 0);
    ASSERT_TRUE(gfx.backend->make_current());
    EXPECT_TRUE(scene_context_current());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    destroy_graphics_window();
    // Neither the resizes nor the switch of context made a box.
    EXPECT_TRUE(fake_window::events().empty()) << "no box";
}

}  // namespace
