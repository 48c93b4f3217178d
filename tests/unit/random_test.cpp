#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/random.h"
#include "platform/threads.h"

namespace {

std::vector<int> draw(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(random_next());
    }
    return values;
}

TEST(Random, RangeAndReseeding) {
    random_seed(437);
    const std::vector<int> first = draw(100'000);
    int highest = 0;
    for (int v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, random_max);
        highest = std::max(highest, v);
    }
    EXPECT_GT(highest, 32'000);  // the whole range is used
    random_seed(437);
    EXPECT_EQ(draw(100'000), first);
    random_seed(438);
    EXPECT_NE(draw(100), std::vector<int>(first.begin(), first.begin() + 100));
}

// The library's threads, and the platform's own, which the run thread and
// the workers are.
TEST(Random, EachThreadStartsAsIfSeededWithOne) {
    random_seed(1);
    const std::vector<int> seeded_with_one = draw(50);
    random_seed(999);  // must not reach the other threads
    std::vector<int> a, b;
    HeldThread* tb = os_threads().create_held(
        [](void* values) { *static_cast<std::vector<int>*>(values) = draw(50); }, &b);
    ASSERT_NE(tb, nullptr);
    std::thread ta([&] { a = draw(50); });
    os_threads().release(tb);
    os_threads().wait_all(&tb, 1);
    os_threads().close(tb);
    ta.join();
    EXPECT_EQ(a, seeded_with_one);
    EXPECT_EQ(b, seeded_with_one);
}

}  // namespace
