// The four memory tests on one block of page memory: a repeated whole-block
// fill, a repeated byte-by-byte sequential read, and a random write and a
// random read at offsets drawn from the calling thread's generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/stopwatch.h"
#include "platform/random.h"

struct RunPlan;

inline constexpr unsigned char memory_fill_byte = 0xFB;
inline constexpr unsigned char memory_refill_byte = 0xBD;

// Committed, zero-filled pages; nullptr on failure.
unsigned char* allocate_memory_block(size_t bytes);
void release_memory_block(unsigned char* block, size_t bytes);

// The next random offset: the generator's value modulo the block size. The
// value never exceeds 32767, so for a block of 32 KiB or more it is the
// offset itself; the comparison spares a division per access when the size
// is known only at run time.
inline size_t random_offset(size_t bytes) {
    const size_t r = static_cast<size_t>(random_next());
    return r < bytes ? r : r % bytes;
}

// The measured loops. Each does all the work it names and nothing else.
// `fills` whole-block fills with memory_fill_byte by the runtime's memset.
void fill_block(unsigned char* block, size_t bytes, unsigned fills);
// `passes` ascending passes, every byte loaded on its own into a sink.
void read_block(const unsigned char* block, size_t bytes, unsigned passes);
// passes x iterations stores of memory_fill_byte at random offsets.
void write_block_randomly(unsigned char* block, size_t bytes, unsigned passes, size_t iterations);
// passes x iterations loads from random offsets into a sink.
void read_block_randomly(const unsigned char* block, size_t bytes, unsigned passes,
                         size_t iterations);

// The untimed refill with memory_refill_byte between the write and read tests.
void refill_block(unsigned char* block, size_t bytes);

// The timed tests: a seeded start, the loop with the plan's sizes and counts,
// a stop. False when the stop fails.
bool memory_write_test(Stopwatch& stopwatch, unsigned char* block, const RunPlan& plan,
                       uint32_t& elapsed_ms);
bool memory_read_test(Stopwatch& stopwatch, const unsigned char* block, const RunPlan& plan,
                      uint32_t& elapsed_ms);
bool random_write_test(Stopwatch& stopwatch, unsigned char* block, const RunPlan& plan,
                       uint32_t& elapsed_ms);
bool random_read_test(Stopwatch& stopwatch, const unsigned char* block, const RunPlan& plan,
                      uint32_t& elapsed_ms);
