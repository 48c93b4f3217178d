#include <gtest/gtest.h>

#include "bench/bench.h"
#include "fake_window_ops.h"
#include "scripted_clock.h"

namespace {

using fake_window::box;
using fake_window::event;
using fake_window::text;
using scripted_clock::at;

constexpr RunPlan small_plan{
    .pause_ms = 0,
    .cpu_iterations = 1000,
    .memory_block_bytes = 64 * 1024,
    .memory_fills = 2,
    .memory_read_passes = 2,
    .random_passes = 2,
    .random_iterations = 1000,
    .disk_file_bytes = 64 * 1024,
};

unsigned fake_processors = 2;
unsigned fake_processor_count() { return fake_processors; }

uint32_t fake_frame_rate = 0;
void fake_graphics_thread(void*) { fake_frame_rate = 42; }

HeldThread* refuse_thread(ThreadBody, void*) { return nullptr; }

RunServices test_services() {
    RunServices services = os_run_services();
    services.processor_count = fake_processor_count;
    services.read_clock = scripted_clock::read;
    services.graphics_thread = fake_graphics_thread;
    services.frame_rate_result = &fake_frame_rate;
    return services;
}

class RunSequence : public ::testing::Test {
protected:
    void SetUp() override {
        fake_window::reset();
        fake_processors = 2;
        fake_frame_rate = 0;
        run_results = RunResults{};
    }
};

TEST_F(RunSequence, CompleteRunShowsEveryStepInOrder) {
    // Readings: CPU start and stop.
    scripted_clock::script({at(12, 9, 0, 0, 0), at(12, 9, 0, 1, 250)});
    bool main_window_idle_while_results_open = true;
    fake_window::on_results_window([&] {
        EXPECT_EQ(run_results.gfx_fps, 42u);
        main_window_idle_while_results_open = false;
    });

    run_benchmark(small_plan, test_services());

    const std::vector<WindowEvent> expected = {
        event(WindowEvent::start_button_shown, false),
        event(WindowEvent::status_line_shown, true),
        text(u"正在测试CPU性能......"),
        text(u"用时:1250"),
        text(u"正在进行内存块写入测试......"),
        text(u"速度:42"),
        event(WindowEvent::results_window),
        event(WindowEvent::status_line_shown, false),
        event(WindowEvent::start_button_enabled, true),
        event(WindowEvent::start_button_shown, true),
    };
    EXPECT_EQ(fake_window::events(), expected);
    EXPECT_EQ(run_results.cpu_ms, 1250u);
    EXPECT_EQ(run_results.gfx_fps, 42u);
    EXPECT_FALSE(main_window_idle_while_results_open);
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
    scripted_clock::script({at(12, 9, 0, 0, 5), at(12, 9, 0, 0, 4)});  // the clock went back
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

}  // namespace
