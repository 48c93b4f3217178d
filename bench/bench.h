// The benchmark engine: the run sequence and the measurements it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/cpu_test.h"
#include "bench/stopwatch.h"
#include "platform/clock.h"
#include "platform/threads.h"

// The measurements of the latest run. Written only by the run thread, slot by
// slot as the run reaches it; never cleared.
struct RunResults {
    uint32_t cpu_ms;
    uint32_t mem_write_ms;
    uint32_t mem_read_ms;
    uint32_t mem_rand_write_ms;
    uint32_t mem_rand_read_ms;
    uint32_t disk_write_ms;
    uint32_t disk_read_ms;
    uint32_t gfx_fps;
};

extern RunResults run_results;

// Every size, count and pause of a run. The program uses product_plan only;
// tests pass small plans.
struct RunPlan {
    unsigned pause_ms;
    uint32_t cpu_iterations;
    size_t memory_block_bytes;
    unsigned memory_fills;
    unsigned memory_read_passes;
    unsigned random_passes;
    size_t random_iterations;
    size_t disk_file_bytes;
};

inline constexpr RunPlan product_plan{
    .pause_ms = 2000,
    .cpu_iterations = cpu_chain_iterations,
    .memory_block_bytes = 104'857'600,
    .memory_fills = 2000,
    .memory_read_passes = 200,
    .random_passes = 10,
    .random_iterations = 104'857'600,
    .disk_file_bytes = 524'288'000,
};

// The seven timed tests, in run order, then the two that run only when asked
// for, after the graphics test.
enum class TimedTest {
    cpu,
    memory_write,
    memory_read,
    random_write,
    random_read,
    disk_write,
    disk_read,
    disk_write_direct,
    disk_read_direct,
};
inline constexpr size_t timed_test_count = 7;
inline constexpr size_t extra_test_count = 2;
inline constexpr size_t all_test_count = timed_test_count + extra_test_count;

// Watches a run from outside its measurements: a call comes right before a
// stopwatch's start or right after its stop, never between the two. Any
// member may be null; the program's plain run watches nothing.
struct RunObserver {
    // Once the CPU workers exist, before the first test: the plan and the
    // number of workers that will run.
    void (*run_started)(const RunPlan& plan, unsigned cpu_workers);
    void (*before_test)(TimedTest test);
    // After a successful stop, with the milliseconds the run shows.
    void (*after_test)(TimedTest test, uint32_t shown_ms);
    // Around the graphics thread's life; not called when the test is skipped.
    void (*before_graphics)();
    void (*after_graphics)();
};

// The services a run uses. The program wires the real ones and the graphics
// test; tests substitute what they need to reach a path.
struct RunServices {
    unsigned (*processor_count)();
    ThreadApi threads;
    void (*read_clock)(CalendarTime& now);
    // The graphics test's thread body and the average it leaves behind, read
    // after the thread has ended. The engine does not link the graphics test:
    // the program wires both in. Without a body the graphics test is skipped
    // and the frame rate of the run is left as it was.
    ThreadBody graphics_thread;
    const uint32_t* frame_rate_result;
    RunObserver observer;
    // Asked at the run's safe points: before the first test and through each
    // pause, never inside a timed region. When it answers true the run
    // removes what it made and closes the main window without a message.
    // Null: the run never stops early.
    bool (*stop_requested)();
    // Holds the machine and its display awake from the start of the run
    // (true) to its end, before its results or its failure are shown
    // (false). Null: nothing is held.
    void (*keep_awake)(bool awake);
    // The disk past its cache after the graphics test (direct_disk.h).
    bool direct_disk = false;
};

RunServices os_run_services();

// One complete run, start to finish, on the calling thread.
void run_benchmark(const RunPlan& plan, const RunServices& services);

// The run thread's body: the product plan with the services in the argument
// (a const RunServices*).
void run_thread(void* services);

// The common failure exit: the error box owned by the main window, then the
// main window is closed. The caller ends the run right after.
void fail_run();

// How often a pause asks whether the run is to stop.
inline constexpr unsigned stop_poll_ms = 50;

// Sleeps `milliseconds` in slices of stop_poll_ms, returning early, with
// false, once `stop_requested` (may be null) answers true.
bool pause_unless_stopped(unsigned milliseconds, bool (*stop_requested)());
