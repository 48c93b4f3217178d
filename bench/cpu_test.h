// The CPU test: one held worker per logical processor, each pinned to its own
// processor, released together; every worker runs two dependent x87 chains.
#pragma once

#include <cstdint>

#include "platform/threads.h"

inline constexpr unsigned max_cpu_workers = 8;
inline constexpr uint32_t cpu_chain_iterations = 699'999'999;
inline constexpr float single_pi = 3.14159274f;

struct CpuWorkers {
    HeldThread* slots[max_cpu_workers] = {};
    unsigned count = 0;  // equals the processor count
    bool any = false;
    // The mask for the graphics thread: 1, or the mask after the last pinned
    // worker when there are two or more processors.
    uint64_t next_affinity_mask = 1;
};

// Creates and pins the held workers, each running `iterations` of both
// chains. False, with nothing created, for a processor count outside 1 to 8.
bool create_cpu_workers(unsigned processors, const uint32_t* iterations, const ThreadApi& threads,
                        CpuWorkers& workers);
void release_cpu_workers(const CpuWorkers& workers, const ThreadApi& threads);
// Waits for every worker that exists; an empty slot has nothing to wait for.
void wait_cpu_workers(const CpuWorkers& workers, const ThreadApi& threads);
void close_cpu_workers(CpuWorkers& workers, const ThreadApi& threads);

// The worker body; the argument points to the iteration count.
void cpu_worker(void* iterations);

// The two chains. Each resets the FPU, keeps its running value at x87
// extended precision and stores it, rounded to single precision, into *cell
// once per iteration and once at the end.
void cpu_add_chain(float* cell, const float* pi, uint32_t iterations);       // 64 fadd each
void cpu_multiply_chain(float* cell, const float* pi, uint32_t iterations);  // 32 fmul each
