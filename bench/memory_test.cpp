/*
 * Runs the memory tests on one block that the caller allocates and releases. Each timed test
 * starts the stopwatch seeded, runs one loop with the plan's block size and counts, and then stops
 * it. The untimed refill goes between the sequential write and the read, and the random tests
 * reuse the block as it stands.
 */
#include "bench/memory_test.h"

#include <cstring>

#include "bench/bench.h"
#include "platform/barrier.h"
#include "platform/memory.h"

unsigned char* allocate_memory_block(size_t bytes) {
    // Page memory from the platform; nullptr on failure, which ends the run.
    return static_cast<unsigned char*>(allocate_pages(bytes));
}

void release_memory_block(unsigned char* block, size_t bytes) {
    release_pages(block, bytes);
}

void fill_block(unsigned char* block, size_t bytes, unsigned fills) {
    for (unsigned f = 0; f < fills; ++f) {
        std::memset(block, memory_fill_byte, bytes);
        // The block counts as read and changed here, so every fill is made
        // in full and none is merged with the next or dropped.
        touch_memory(block);
    }
}

void read_block(const unsigned char* block, size_t bytes, unsigned passes) {
    // A volatile store per byte: no load can be skipped, widened or merged.
    [[maybe_unused]] volatile unsigned char sink;
    for (unsigned p = 0; p < passes; ++p) {
        for (size_t i = 0; i < bytes; ++i) {
            sink = block[i];
        }
    }
}

void write_block_randomly(unsigned char* block, size_t bytes, unsigned passes, size_t iterations) {
    for (unsigned p = 0; p < passes; ++p) {
        for (size_t i = 0; i < iterations; ++i) {
            // random_offset reduces the generator's value: with a 16384-byte block, a draw of
            // 20000 lands at 3616 and a draw of 1000 lands at 1000.
            block[random_offset(bytes)] = memory_fill_byte;
        }
    }
}

void read_block_randomly(const unsigned char* block, size_t bytes, unsigned passes,
                         size_t iterations) {
    // Same sink as in read_block, so every random load takes place.
    [[maybe_unused]] volatile unsigned char sink;
    for (unsigned p = 0; p < passes; ++p) {
        for (size_t i = 0; i < iterations; ++i) {
            sink = block[random_offset(bytes)];
        }
    }
}

void refill_block(unsigned char* block, size_t bytes) {
    // Untimed, so the sequential read test meets a block of refill bytes instead of the fill bytes
    // left by the write test.
    std::memset(block, memory_refill_byte, bytes);
}

bool memory_write_test(Stopwatch& stopwatch, unsigned char* block, const RunPlan& plan,
                       uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    fill_block(block, plan.memory_block_bytes, plan.memory_fills);
    // The stop's result is the test's result; the loop itself cannot fail.
    return stopwatch.stop(elapsed_ms);
}

bool memory_read_test(Stopwatch& stopwatch, const unsigned char* block, const RunPlan& plan,
                      uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    read_block(block, plan.memory_block_bytes, plan.memory_read_passes);
    return stopwatch.stop(elapsed_ms);
}

bool random_write_test(Stopwatch& stopwatch, unsigned char* block, const RunPlan& plan,
                       uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    write_block_randomly(block, plan.memory_block_bytes, plan.random_passes,
                         plan.random_iterations);
    return stopwatch.stop(elapsed_ms);
}

bool random_read_test(Stopwatch& stopwatch, const unsigned char* block, const RunPlan& plan,
                      uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    read_block_randomly(block, plan.memory_block_bytes, plan.random_passes, plan.random_iterations);
    return stopwatch.stop(elapsed_ms);
}
