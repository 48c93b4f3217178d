/*
 * Checks the memory benchmark's four tests against offsets and fill values computed independently.
 * The reference helpers reseed the shared generator and replay its draws, so every expectation
 * follows from the seed alone. An offset is the drawn value modulo the block size, and the value
 * after n draws shows how many draws a loop consumed. The fixture allocates one block per test and
 * connects a stopwatch to a scripted clock, whose pairs of readings set each test's elapsed
 * milliseconds and, for the random tests, the seed. The write, refill, read, random write and
 * random read steps run in that order because each check assumes the contents the previous step
 * left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bench/bench.h"
#include "bench/memory_test.h"
#include "calendar_record.h"
#include "platform/random.h"
#include "scripted_clock.h"
#include "small_plan.h"

namespace {

constexpr size_t random_reach = 32'768;

// Enough random draws to reach across the generator's whole range.
constexpr RunPlan plan = [] {
    // Starts from the small plan and raises only the random work: 3 passes of 20 000 give 60 000
    // draws for each of the random write and read.
    RunPlan p = small_plan;
    p.random_passes = 3;
    p.random_iterations = 20'000;
    return p;
}();
constexpr size_t block_bytes = plan.memory_block_bytes;

// The offsets a seed yields, by the definition: the generator's value modulo
// the block size.
std::vector<size_t> reference_offsets(unsigned seed, size_t bytes, size_t count) {
    random_seed(seed);
    std::vector<size_t> offsets(count);
    for (size_t& offset : offsets) {
        // The value is cast before the modulo; with a 1000-byte block a draw of 1437 lands at
        // offset 437.
        offset = static_cast<size_t>(random_next()) % bytes;
    }
    return offsets;
}

// The generator value that follows `count` draws after seeding.
int value_after(unsigned seed, size_t count) {
    random_seed(seed);
    for (size_t i = 0; i < count; ++i) {
        random_next();
    }
    // Returns draw number count + 1, so comparing it with the next real draw proves that exactly
    // count draws were made before it.
    return random_next();
}

size_t count_not(const unsigned char* block, size_t from, size_t to, unsigned char value) {
    return static_cast<size_t>(
        std::count_if(block + from, block + to, [value](unsigned char b) { return b != value; }));
}

TEST(RandomOffsets, StayBelowThirtyTwoKibAndFollowTheSeed) {
    struct Case {
        unsigned seed;
        size_t bytes;
    };
    const Case cases[] = {{0, product_plan.memory_block_bytes},
                          {999, product_plan.memory_block_bytes},
                          {437, block_bytes},
                          {437, 1000}};  // smaller than the generator's range: wraps
    for (const Case& c : cases) {
        const size_t count = 200'000;
        const std::vector<size_t> expected = reference_offsets(c.seed, c.bytes, count);
        random_seed(c.seed);
        std::vector<size_t> drawn(count);
        for (size_t& offset : drawn) {
            offset = random_offset(c.bytes);
        }
        EXPECT_EQ(drawn, expected) << c.seed << " " << c.bytes;
        // Offsets stay below random_reach, a bound set by the generator rather than the block, or
        // below the block size when the block is smaller, as in the 1000-byte case.
        EXPECT_LT(*std::max_element(drawn.begin(), drawn.end()), std::min(random_reach, c.bytes));
    }
}

class MemoryTests : public ::testing::Test {
  protected:
    void SetUp() override {
        block = allocate_memory_block(block_bytes);
        ASSERT_NE(block, nullptr);
        // Each stopwatch read takes the next scripted reading, so the eight readings below pair up
        // as the start and end of the four timed tests.
        stopwatch.read_clock = scripted_clock::read;
    }
    void TearDown() override { release_memory_block(block, block_bytes); }

    unsigned char* block = nullptr;
    Stopwatch stopwatch;
};

TEST_F(MemoryTests, BlockContentsAfterEachTest) {
    EXPECT_EQ(count_not(block, 0, block_bytes, 0), 0u) << "fresh pages";
    uint32_t elapsed = 0;
    scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 0, 0, 30),
                            at(2026, 12, 12, 9, 0, 1, 0), at(2026, 12, 12, 9, 0, 1, 40),
                            at(2026, 12, 12, 9, 0, 2, 437), at(2026, 12, 12, 9, 0, 2, 500),
                            at(2026, 12, 12, 9, 0, 3, 0), at(2026, 12, 12, 9, 0, 3, 60)});

    ASSERT_TRUE(memory_write_test(stopwatch, block, plan, elapsed));
    // The first pair of readings is 30 ms apart.
    EXPECT_EQ(elapsed, 30u);
    EXPECT_EQ(count_not(block, 0, block_bytes, 0xFB), 0u) << "after the write test";

    refill_block(block, block_bytes);
    EXPECT_EQ(count_not(block, 0, block_bytes, 0xBD), 0u) << "after the refill";

    ASSERT_TRUE(memory_read_test(stopwatch, block, plan, elapsed));
    EXPECT_EQ(elapsed, 40u);
    EXPECT_EQ(count_not(block, 0, block_bytes, 0xBD), 0u) << "the read test changes nothing";

    // Seeded by the start's millisecond field, 437.
    ASSERT_TRUE(random_write_test(stopwatch, block, plan, elapsed));
    // The start reading's millisecond field, 437, seeds the draws, and its end at 500 gives 500 −
    // 437 = 63 ms.
    EXPECT_EQ(elapsed, 63u);
    const size_t draws = plan.random_passes * plan.random_iterations;
    std::vector<unsigned char> expected(block_bytes, 0xBD);
    for (size_t offset : reference_offsets(437, block_bytes, draws)) {
        expected[offset] = 0xFB;
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block)) << "after the random write";
    // Offsets never reach random_reach, so the tail of the block keeps the refill value.
    EXPECT_EQ(count_not(block, random_reach, block_bytes, 0xBD), 0u);
    EXPECT_GT(count_not(block, 0, random_reach, 0xBD), 0u);

    ASSERT_TRUE(random_read_test(stopwatch, block, plan, elapsed));
    EXPECT_EQ(elapsed, 60u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block)) << "after the random read";
    // The random read was seeded from its start reading's millisecond field, 0, and this draw must
    // match the one after all 60 000 draws from seed 0: one value per access.
    const int next = random_next();
    EXPECT_EQ(next, value_after(0, draws)) << "seeded with 0, every value drawn";
}

TEST_F(MemoryTests, RandomLoopsDrawOneValuePerAccess) {
    struct Case {
        unsigned passes;
        size_t iterations;
    };
    // The zero-pass and zero-iteration cases make no draws, so the block stays zeroed and the next
    // value is the first one after seeding.
    const Case cases[] = {{1, 1}, {1, 5000}, {4, 1234}, {0, 100}, {3, 0}};
    for (const Case& c : cases) {
        const size_t draws = c.passes * c.iterations;
        // Zeroed for each case so that only this case's writes show in the comparison.
        std::fill(block, block + block_bytes, 0);
        random_seed(21);
        write_block_randomly(block, block_bytes, c.passes, c.iterations);
        int next = random_next();
        EXPECT_EQ(next, value_after(21, draws)) << c.passes << "x" << c.iterations;
        std::vector<unsigned char> expected(block_bytes, 0);
        for (size_t offset : reference_offsets(21, block_bytes, draws)) {
            expected[offset] = 0xFB;
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block))
            << c.passes << "x" << c.iterations;

        random_seed(21);
        read_block_randomly(block, block_bytes, c.passes, c.iterations);
        next = random_next();
        EXPECT_EQ(next, value_after(21, draws)) << c.passes << "x" << c.iterations;
    }
}

}  // namespace
