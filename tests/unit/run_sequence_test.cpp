#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "bench/disk_test.h"
#include "calendar_record.h"
#include "fake_window_ops.h"
#include "platform/memory.h"
#include "recording_threads.h"
#include "scripted_clock.h"
#include "small_plan.h"
#include "temp_directory.h"

namespace {

using fake_window::box;
using fake_window::event;
using fake_window::text;

unsigned fake_processors = 2;
unsigned fake_processor_count() {
    return fake_processors;
}

uint32_t fake_frame_rate = 0;
void fake_graphics_thread(void*) {
    fake_frame_rate = 42;
}

HeldThread* refuse_thread(ThreadBody, void*) {
    return nullptr;
}

RunServices test_services() {
    RunServices services = os_run_services();
    services.processor_count = fake_processor_count;
    services.read_clock = scripted_clock::read;
    services.graphics_thread = fake_graphics_thread;
    services.frame_rate_result = &fake_frame_rate;
    return services;
}

// Real threads, with every pin recorded and the creations with the given
// numbers (counted from 0) refused.
RunServices recording_services(std::vector<unsigned> refused = {}) {
    recording_threads::reset(std::move(refused));
    RunServices services = test_services();
    services.threads = recording_threads::api();
    return services;
}

// The clock readings of a run: a start and a stop for each timed test in
// order (CPU, memory write, read, random write, random read, disk write, disk
// read), lasting 1250, 30, 40, 50, 60, 70 and 80 ms. From test `back_at` on,
// the stop reads earlier than the start.
void script_run(size_t back_at = SIZE_MAX) {
    const int durations[] = {1250, 30, 40, 50, 60, 70, 80};
    std::vector<CalendarTime> readings;
    for (size_t test = 0; test < std::size(durations); ++test) {
        const int minute = static_cast<int>(test) + 1;
        readings.push_back(at(2026, 12, 12, 9, minute, 0, 0));
        readings.push_back(test == back_at ? at(2026, 12, 12, 9, minute - 1, 59, 999)
                                           : at(2026, 12, 12, 9, minute, durations[test] / 1000,
                                                durations[test] % 1000));
    }
    scripted_clock::script(readings);
}

// Everything the main window sees in a complete run, in order.
const std::vector<WindowEvent> complete_run = {
    event(WindowEvent::start_button_shown, false),
    event(WindowEvent::status_line_shown, true),
    text(u"正在测试CPU性能......"),
    text(u"用时:1250"),
    text(u"正在进行内存块写入测试......"),
    text(u"用时:30"),
    text(u"正在进行内存块读出测试......"),
    text(u"用时:40"),
    text(u"正在进行内存块随机写测试......"),
    text(u"用时:50"),
    text(u"正在进行内存块随机读测试......"),
    text(u"用时:60"),
    text(u"正在进行硬盘写测试......"),
    text(u"用时:70"),
    text(u"正在进行硬盘读测试......"),
    text(u"用时:80"),
    text(u"正在进行独显\\集显测试......"),
    text(u"速度:42"),
    event(WindowEvent::results_window),
    event(WindowEvent::status_line_shown, false),
    event(WindowEvent::start_button_enabled, true),
    event(WindowEvent::start_button_shown, true),
};

// The first `count` events of a complete run, then the failure exit.
std::vector<WindowEvent> failure_after(size_t count) {
    std::vector<WindowEvent> expected(complete_run.begin(), complete_run.begin() + count);
    for (const WindowEvent& e : fake_window::run_failure()) {
        expected.push_back(e);
    }
    return expected;
}

class RunSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_window::reset();
        fake_processors = 2;
        fake_frame_rate = 0;
        run_results = RunResults{};
    }

    TempDirectory temp;  // the disk tests work in the current directory
};

TEST_F(RunSequence, CompleteRunShowsEveryStepInOrder) {
    script_run();
    bool results_window_opened = false;
    fake_window::on_results_window([&] {
        EXPECT_EQ(run_results.gfx_fps, 42u);
        results_window_opened = true;
    });

    run_benchmark(small_plan, recording_services());

    EXPECT_EQ(fake_window::events(), complete_run);
    const RunResults expected{1250, 30, 40, 50, 60, 70, 80, 42};
    EXPECT_EQ(std::memcmp(&run_results, &expected, sizeof expected), 0);
    EXPECT_TRUE(results_window_opened);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the disk tests leave nothing";
    // Two workers on processors 0 and 1; the graphics thread gets the mask
    // after them, which names no processor here.
    EXPECT_EQ(recording_threads::pins(), (std::vector<uint64_t>{1, 2, 4}));
}

TEST_F(RunSequence, GraphicsThreadThatCannotBeCreatedEndsTheRun) {
    script_run();
    run_results.gfx_fps = 77;
    run_benchmark(small_plan, recording_services({2}));  // two workers, then refused

    const auto announced =
        std::find(complete_run.begin(), complete_run.end(), text(u"正在进行独显\\集显测试......"));
    ASSERT_NE(announced, complete_run.end());
    EXPECT_EQ(fake_window::events(),
              failure_after(static_cast<size_t>(announced - complete_run.begin()) + 1));
    EXPECT_EQ(run_results.gfx_fps, 77u);
    EXPECT_EQ(fake_frame_rate, 0u) << "no graphics test ran";
}

TEST_F(RunSequence, FailureInAMemoryOrDiskTestEndsTheRunThere) {
    // More than any address space of the size can hold.
    constexpr size_t too_large = SIZE_MAX / 2 + 1;
    struct Case {
        const char* name;
        size_t back_at;  // the test whose stop fails, if any
        RunPlan plan;
        bool plain_file_in_the_way;
        size_t events_before_failure;
        uint32_t RunResults::*kept;  // the slot that keeps the earlier value
        std::vector<const char*> left_on_disk = {};
    };
    RunPlan huge_block = small_plan;
    huge_block.memory_block_bytes = too_large;
    RunPlan huge_file = small_plan;
    huge_file.disk_file_bytes = too_large;
    const Case cases[] = {
        {"memory block not allocated", SIZE_MAX, huge_block, false, 5, &RunResults::mem_write_ms},
        {"memory write stop", 1, small_plan, false, 5, &RunResults::mem_write_ms},
        {"memory read stop", 2, small_plan, false, 7, &RunResults::mem_read_ms},
        {"random write stop", 3, small_plan, false, 9, &RunResults::mem_rand_write_ms},
        {"random read stop", 4, small_plan, false, 11, &RunResults::mem_rand_read_ms},
        {"directory not created", SIZE_MAX, small_plan, true, 13, &RunResults::disk_write_ms},
        {"disk buffer not allocated",
         SIZE_MAX,
         huge_file,
         false,
         13,
         &RunResults::disk_write_ms,
         {"redovidide/test.dat"}},
        {"disk write stop",
         5,
         small_plan,
         false,
         13,
         &RunResults::disk_write_ms,
         {"redovidide/test.dat"}},
        {"disk read stop",
         6,
         small_plan,
         false,
         15,
         &RunResults::disk_read_ms,
         {"redovidide/test.dat", "redovidide/test1.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory each_case;
        if (c.plain_file_in_the_way) {
            std::ofstream("redovidide") << "mine";
        }
        fake_window::reset();
        RunResults earlier;
        std::memset(&earlier, 0x77, sizeof earlier);
        run_results = earlier;
        script_run(c.back_at);

        run_benchmark(c.plan, test_services());

        EXPECT_EQ(fake_window::events(), failure_after(c.events_before_failure));
        EXPECT_EQ(run_results.*c.kept, earlier.*c.kept);
        EXPECT_EQ(run_results.gfx_fps, earlier.gfx_fps);
        for (const char* path : c.left_on_disk) {
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
        }
    }
}

// A stop asked for once the window has seen this many events; the file of
// someone else's put in the test directory at that moment, if asked.
size_t stop_at_events = 0;
bool plant_foreign_file = false;
bool stop_after_events() {
    if (fake_window::events().size() < stop_at_events) {
        return false;
    }
    if (plant_foreign_file && std::filesystem::exists("redovidide")) {
        std::ofstream("redovidide/notes.txt") << "mine";
        plant_foreign_file = false;
    }
    return true;
}

TEST_F(RunSequence, StopEndsTheRunAtTheNextSafePointRemovingItsFilesWithoutABox) {
    const struct {
        const char* name;
        size_t stop_at;  // events seen when the stop is asked for
        size_t events_before_close;
        bool foreign_file;
    } cases[] = {
        {"before the first test", 0, 0, false},
        {"during the CPU test: taken in the pause after it", 3, 4, false},
        {"during the disk write: the pause after it", 13, 14, false},
        {"there, with someone else's file in the directory", 13, 14, true},
        {"during the disk read: its own clean-up has run", 15, 16, false},
        {"during the graphics test, which is not cut short", 17, 18, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory each_case;
        fake_window::reset();
        script_run();
        stop_at_events = c.stop_at;
        plant_foreign_file = c.foreign_file;
        RunServices services = test_services();
        services.stop_requested = stop_after_events;

        run_benchmark(small_plan, services);

        std::vector<WindowEvent> expected(complete_run.begin(),
                                          complete_run.begin() + c.events_before_close);
        expected.push_back(event(WindowEvent::main_window_closed));
        EXPECT_EQ(fake_window::events(), expected);
        if (c.foreign_file) {
            EXPECT_FALSE(std::filesystem::exists("redovidide/test.dat"));
            EXPECT_FALSE(std::filesystem::exists("redovidide/test1.dat"));
            EXPECT_TRUE(std::filesystem::exists("redovidide/notes.txt"));
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(each_case.path()));
        }
    }
}

// Each hold or release of the machine's wakefulness, with the number of
// window events seen by then.
std::vector<std::pair<bool, size_t>> awake_calls;
void record_awake(bool held) {
    awake_calls.emplace_back(held, fake_window::events().size());
}

// Held from before the run's first window change until right before its
// results window, its failure box or its quiet end; released once.
TEST_F(RunSequence, MachineIsHeldAwakeUntilTheRunHasItsOutcome) {
    const struct {
        const char* name;
        size_t clock_back_at;  // the timed test whose stop reads earlier
        size_t stop_at;        // events seen when a stop is asked for
        size_t released_at;
    } cases[] = {
        {"a complete run, before its results window", SIZE_MAX, SIZE_MAX, 18},
        {"a run that fails in the memory write, before its box", 1, SIZE_MAX, 5},
        {"a run stopped during the disk write, before it closes", SIZE_MAX, 13, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory each_case;
        fake_window::reset();
        awake_calls.clear();
        script_run(c.clock_back_at);
        stop_at_events = c.stop_at;
        RunServices services = test_services();
        services.stop_requested = stop_after_events;
        services.keep_awake = record_awake;

        run_benchmark(small_plan, services);

        EXPECT_EQ(awake_calls,
                  (std::vector<std::pair<bool, size_t>>{{true, 0}, {false, c.released_at}}));
        EXPECT_GT(fake_window::events().size(), c.released_at) << "the outcome came after";
    }
}

// A disk write test that failed at its stop leaves the directory and the file;
// the program then ends, and with it the open file. (Within one process, an
// open file could not be deleted where files are opened unshared.)
TEST_F(RunSequence, NextRunRemovesWhatAFailedDiskTestLeft) {
    Stopwatch stopwatch;
    stopwatch.read_clock = scripted_clock::read;
    scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 5), at(2026, 12, 12, 9, 0, 0, 4)});  // the clock went back
    DiskTest failed;
    uint32_t elapsed = 0;
    ASSERT_FALSE(disk_write_test(stopwatch, failed, small_plan.disk_file_bytes, elapsed));
    close_disk_file(failed);
    release_pages(failed.buffer, failed.bytes);
    ASSERT_TRUE(std::filesystem::exists("redovidide/test.dat"));

    fake_window::reset();
    script_run();
    run_benchmark(small_plan, test_services());
    EXPECT_EQ(fake_window::events(), complete_run);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(RunSequence, ProcessorCountOutsideOneToEightFailsBeforeAnyTest) {
    for (unsigned processors : {0u, 9u, 64u}) {
        fake_window::reset();
        fake_processors = processors;
        run_benchmark(small_plan, test_services());
        EXPECT_EQ(fake_window::events(), fake_window::run_failure()) << processors;
    }
}

TEST_F(RunSequence, NoWorkerCreatedFails) {
    RunServices services = test_services();
    services.threads.create_held = refuse_thread;
    run_benchmark(small_plan, services);
    EXPECT_EQ(fake_window::events(), fake_window::run_failure());
}

TEST_F(RunSequence, StopwatchFailureEndsTheRun) {
    run_results.cpu_ms = 777;
    scripted_clock::script(
        {at(2026, 12, 12, 9, 0, 0, 5), at(2026, 12, 12, 9, 0, 0, 4)});  // the clock went back
    run_benchmark(small_plan, test_services());
    std::vector<WindowEvent> expected = {
        event(WindowEvent::start_button_shown, false),
        event(WindowEvent::status_line_shown, true),
        text(u"正在测试CPU性能......"),
    };
    for (const WindowEvent& e : fake_window::run_failure()) {
        expected.push_back(e);
    }
    EXPECT_EQ(fake_window::events(), expected);
    EXPECT_EQ(run_results.cpu_ms, 777u);  // the slot keeps the earlier value
}

// What an observer sees of a run: each call with the number of clock
// readings taken before it, so that its place around the stopwatch shows.
namespace watching {
struct Call {
    std::string what;
    size_t readings;
    uint32_t value = 0;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;
std::string name(TimedTest test) {
    return std::to_string(static_cast<int>(test));
}
RunObserver observer() {
    calls.clear();
    return RunObserver{
        .run_started =
            [](const RunPlan& plan, unsigned workers) {
                calls.push_back(
                    {"run", scripted_clock::next_reading, workers * 1000 + plan.memory_fills});
            },
        // For a disk test, whether its file is already there: the
        // preparation (and the untimed copy) come before the call.
        .before_test =
            [](TimedTest t) {
                const char* file = t == TimedTest::disk_write  ? "redovidide/test.dat"
                                   : t == TimedTest::disk_read ? "redovidide/test1.dat"
                                                               : nullptr;
                calls.push_back({"before " + name(t), scripted_clock::next_reading,
                                 file != nullptr && std::filesystem::exists(file)});
            },
        .after_test =
            [](TimedTest t, uint32_t ms) {
                calls.push_back({"after " + name(t), scripted_clock::next_reading, ms});
            },
        .before_graphics =
            [] {
                calls.push_back({"graphics", scripted_clock::next_reading});
            },
        .after_graphics =
            [] {
                calls.push_back({"graphics done", scripted_clock::next_reading, fake_frame_rate});
            },
    };
}
}  // namespace watching

TEST_F(RunSequence, ObserverIsCalledRightOutsideEachStartAndStop) {
    script_run();
    RunServices services = recording_services();
    services.observer = watching::observer();
    run_benchmark(small_plan, services);

    using watching::Call;
    std::vector<Call> expected = {{"run", 0, 2 * 1000 + small_plan.memory_fills}};
    const uint32_t shown[] = {1250, 30, 40, 50, 60, 70, 80};
    for (size_t test = 0; test < timed_test_count; ++test) {
        const std::string n = std::to_string(test);
        expected.push_back({"before " + n, 2 * test, test >= 5});
        expected.push_back({"after " + n, 2 * test + 2, shown[test]});
    }
    expected.push_back({"graphics", 14});
    expected.push_back({"graphics done", 14, 42});
    EXPECT_EQ(watching::calls, expected);
    EXPECT_EQ(fake_window::events(), complete_run) << "watching changes nothing the window sees";
}

TEST_F(RunSequence, FailedStopIsNotReportedToTheObserver) {
    script_run(3);
    RunServices services = test_services();
    services.observer = watching::observer();
    run_benchmark(small_plan, services);
    ASSERT_FALSE(watching::calls.empty());
    EXPECT_EQ(watching::calls.back(), (watching::Call{"before 3", 6, 0}));
}

TEST_F(RunSequence, WithoutAGraphicsTestTheStepIsSkippedAndTheFrameRateKept) {
    script_run();
    run_results.gfx_fps = 77;
    RunServices services = test_services();
    services.graphics_thread = nullptr;
    services.frame_rate_result = nullptr;
    services.observer = watching::observer();
    run_benchmark(small_plan, services);

    std::vector<WindowEvent> expected = complete_run;
    const auto speed = std::find(expected.begin(), expected.end(), text(u"速度:42"));
    ASSERT_NE(speed, expected.end());
    *speed = text(u"无图形显示,已跳过独显\\集显测试");
    EXPECT_EQ(fake_window::events(), expected);
    EXPECT_EQ(run_results.gfx_fps, 77u);
    EXPECT_EQ(watching::calls.back().what, "after 6") << "no graphics calls";
}

}  // namespace
