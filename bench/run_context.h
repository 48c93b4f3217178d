// What the steps of one run share. Private to the engine.
#pragma once

#include "bench/bench.h"
#include "bench/disk_test.h"

struct RunContext {
    const RunPlan& plan;
    const RunServices& services;
    Stopwatch stopwatch;
    CpuWorkers cpu_workers;
    uint32_t cpu_iterations;  // the workers read it until they have ended
    // Held until their tests end; a failed run leaves them as they are.
    unsigned char* memory_block = nullptr;
    DiskTest disk;
    bool disk_started = false;  // the test files may exist
    bool stopped = false;       // a safe point found a stop requested
    char16_t status[64];

    RunContext(const RunPlan& run_plan, const RunServices& run_services);
    // A run that failed after its workers ended still holds their handles.
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // "用时:N" in the status line.
    void show_time(uint32_t elapsed_ms);
    // The status line names the next test.
    void announce(const char16_t* label);
    // The pause after a test; false when the run is to stop instead.
    bool pause();
    // A safe point without a pause; false when the run is to stop.
    bool go_on();

    // The observer's calls, where it has them.
    void before_test(TimedTest test) const;
    void after_test(TimedTest test, uint32_t shown_ms) const;
};

// The steps of a run. Each returns false on a failure that ends the run;
// the caller then takes the common failure exit, or, when `stopped` is set,
// the quiet one.
bool run_cpu_test(RunContext& run);
bool run_memory_tests(RunContext& run);
bool run_disk_tests(RunContext& run);
bool run_graphics_test(RunContext& run);
// The direct disk tests, when the services ask for them.
bool run_direct_disk_tests(RunContext& run);
