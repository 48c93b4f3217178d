/*
 * Checks the star points the scene draws from the per-thread random generator. Each batch of draws
 * runs on a new thread, so it starts from the generator's starting state and two batches see the
 * same raw sequence. One test checks that a full field of stars has whole-number coordinates
 * reaching every edge of its box. The other maps each point to three consecutive raw draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "gfx/scene.h"
#include "platform/random.h"

namespace {

// A new thread's generator is in the state every graphics thread starts in.
template <typename Body>
void on_fresh_thread(Body body) {
    // Joining before returning means the vectors the body captured are complete when the caller
    // reads them.
    std::thread thread(body);
    thread.join();
}

TEST(StarField, WholeNumbersFillingTheBox) {
    std::vector<StarPoint> stars;
    on_fresh_thread([&] {
        for (int i = 0; i < star_count; ++i) {
            stars.push_back(next_star_point());
        }
    });
    StarPoint low{100, 100, 100}, high{-100, -100, -100};
    for (const StarPoint& s : stars) {
        for (float c : {s.x, s.y, s.z}) {
            ASSERT_EQ(c, std::trunc(c));
        }
        low = {std::min(low.x, s.x), std::min(low.y, s.y), std::min(low.z, s.z)};
        high = {std::max(high.x, s.x), std::max(high.y, s.y), std::max(high.z, s.z)};
    }
    // A coordinate of draw % 20 - 10 spans -10 to 9, and one of draw % 100 - 50 spans -50 to 49,
    // as the next test maps. Over star_count points, every end is reached.
    EXPECT_EQ(low.x, -10);
    EXPECT_EQ(high.x, 9);
    EXPECT_EQ(low.y, -10);
    EXPECT_EQ(high.y, 9);
    EXPECT_EQ(low.z, -50);
    EXPECT_EQ(high.z, 49);
}

TEST(StarField, DrawsGiveZThenYThenX) {
    std::vector<StarPoint> stars;
    std::vector<int> draws;
    on_fresh_thread([&] {
        for (int i = 0; i < 50; ++i) {
            stars.push_back(next_star_point());
        }
    });
    on_fresh_thread([&] {
        for (int i = 0; i < 150; ++i) {
            // 150 raw draws are three per star, taken in the order z, y, x.
            draws.push_back(random_next());
        }
    });
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(stars[i].z, draws[3 * i] % 100 - 50) << i;
        EXPECT_EQ(stars[i].y, draws[3 * i + 1] % 20 - 10) << i;
        EXPECT_EQ(stars[i].x, draws[3 * i + 2] % 20 - 10) << i;
    }
}

}  // namespace
