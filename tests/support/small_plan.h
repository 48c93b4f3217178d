// A run small enough for tests: every loop runs, briefly, with no pauses.
#pragma once

#include "bench/bench.h"

inline constexpr RunPlan small_plan{
    .pause_ms = 0,
    .cpu_iterations = 1000,
    .memory_block_bytes = 64 * 1024,
    .memory_fills = 2,
    .memory_read_passes = 2,
    .random_passes = 2,
    .random_iterations = 1000,
    .disk_file_bytes = 64 * 1024,
};
