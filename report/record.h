// What a run leaves for its report beside run_results: the plan and workers
// it ran, each test's interval on the monotonic clock with the processor time
// spent around it, the memory that was free before the disk read, and the
// machine's power source and setting around each test.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench.h"
#include "report/facts.h"

struct TestRecord {
    bool measured;  // the test's stop succeeded
    uint32_t shown_ms;
    int64_t start_us;      // monotonic, just before the stopwatch's start
    int64_t monotonic_us;  // the same interval as shown_ms, on the monotonic clock
    LoadSample load_before;
    LoadSample load_after;
};

// The quiet-machine check: two load samples around a pause before the first
// test.
struct StartLoad {
    bool taken;
    int64_t interval_us;  // monotonic, between the two samples
    LoadSample before;
    LoadSample after;
};

struct RunRecord {
    RunPlan plan;
    unsigned cpu_workers;
    std::string started;  // local time, ISO 8601
    // This run's own id (a random UUID), made as it starts; empty when the
    // system's generator failed.
    std::string report_id;
    TestRecord tests[all_test_count];
    bool available_known;
    uint64_t available_before_disk_read;
    StartLoad start_load;
    // The power readings taken with every test's others (power.h): how many
    // said where the power came from, how many of those said the battery,
    // and the power-saving setting the last one that found any saw.
    unsigned power_samples;
    unsigned battery_samples;
    std::string power_saving;
};

// The latest run's record; written on the run thread by the observer below.
extern RunRecord run_record;

// Fills run_record: a fresh record when the run starts; readings right before
// each start (the monotonic clock last) and right after each stop (the
// monotonic clock first).
RunObserver record_observer();

// How the quiet-machine check samples and where it says that the machine is
// busy (null: nowhere). The system's counters a second apart unless a test
// puts in its own samples and pause.
struct StartCheck {
    LoadSample (*read_load)();
    unsigned pause_ms;
    void (*say)(const std::string& line);
};
inline constexpr unsigned start_check_ms = 1000;
extern StartCheck start_check;

// Samples the machine once the run has started, before its first test, into
// run_record.start_load, and says so when others kept it busy. Hears of the
// start after record_observer, which clears the record.
RunObserver start_check_observer();
