// Each timed test's name in the report, and the rate its time stands for in
// plain units, from the plan that was run.
#pragma once

#include <cstdint>

#include "bench/bench.h"

// memory_write, disk_read and so on: stable names for scripts.
const char* test_name(TimedTest test);

// MFLOPS, GB/s, M accesses/s or MB/s.
const char* rate_unit(TimedTest test);

// The work the test does under the plan, in the rate's unit times seconds:
// millions of floating-point operations, 10^9 bytes, millions of accesses or
// 10^6 bytes.
double test_work(TimedTest test, const RunPlan& plan, unsigned cpu_workers);

// The work per second over an interval of `us` microseconds; false for an
// interval too short to time.
bool test_rate(TimedTest test, const RunPlan& plan, unsigned cpu_workers, int64_t us, double& rate);
