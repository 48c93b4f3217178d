/*
 * Runs one benchmark on the run thread. run_benchmark steps through the CPU, memory, disk and
 * graphics tests, then the direct disk tests when asked. All steps share one RunContext that holds
 * the stopwatch, workers, block, disk state and status text. Each step stores its figures in
 * run_results and returns false to end the run. A pause or safe point that finds a stop requested
 * sets stopped, which picks the quiet exit over the error box.
 */
#include <iterator>

#include "bench/bench.h"
#include "bench/disk_test.h"
#include "bench/memory_test.h"
#include "bench/run_context.h"
#include "platform/awake.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/window_ops.h"

// Written by the run thread, one field per test as each completes; the graphics figure is copied
// from the frame rate slot.
RunResults run_results;

RunContext::RunContext(const RunPlan& run_plan, const RunServices& run_services)
    : plan(run_plan), services(run_services), cpu_iterations(run_plan.cpu_iterations), status{} {
    stopwatch.read_clock = run_services.read_clock;
}

RunContext::~RunContext() {
    // Harmless after run_cpu_test has closed the workers, since closing empties each slot. After a
    // failure between the wait and the close, it closes the handles that are left.
    close_cpu_workers(cpu_workers, services.threads);
}

void RunContext::show_time(uint32_t elapsed_ms) {
    format_text(status, std::size(status), u"用时:%u", elapsed_ms);
    set_status_text(status);
}

void RunContext::announce(const char16_t* label) {
    set_status_text(label);
}

bool RunContext::pause() {
    // pause_unless_stopped returns false on a stop request, so stopped records it for
    // run_benchmark's choice of exit.
    stopped = !pause_unless_stopped(plan.pause_ms, services.stop_requested);
    return !stopped;
}

bool RunContext::go_on() {
    // Without a stop_requested service, the run never stops here.
    stopped = services.stop_requested != nullptr && services.stop_requested();
    return !stopped;
}

void RunContext::before_test(TimedTest test) const {
    if (services.observer.before_test != nullptr) {
        services.observer.before_test(test);
    }
}

void RunContext::after_test(TimedTest test, uint32_t shown_ms) const {
    if (services.observer.after_test != nullptr) {
        services.observer.after_test(test, shown_ms);
    }
}

namespace {

unsigned created_workers(const CpuWorkers& workers) {
    unsigned created = 0;
    // Counts the filled slots: four processors with one failed create give 3 for the observer.
    for (unsigned i = 0; i < workers.count; ++i) {
        created += workers.slots[i] != nullptr ? 1 : 0;
    }
    return created;
}

}  // namespace

bool run_cpu_test(RunContext& run) {
    const ThreadApi& threads = run.services.threads;
    CpuWorkers& workers = run.cpu_workers;
    // Either failure leaves no thread held: an out-of-range count creates none, and any is false
    // only when every create failed.
    if (!create_cpu_workers(run.services.processor_count(), &run.cpu_iterations, threads,
                            workers) ||
        !workers.any) {
        return false;
    }
    if (run.services.observer.run_started != nullptr) {
        run.services.observer.run_started(run.plan, created_workers(workers));
    }
    if (!run.go_on()) {
        // The held workers read their count once released: with none to do
        // they end at once.
        run.cpu_iterations = 0;
        release_cpu_workers(workers, threads);
        // Waiting before the return keeps the workers from reading cpu_iterations after the
        // context is gone.
        wait_cpu_workers(workers, threads);
        return false;
    }
    show_start_button(false);
    show_status_line(true);
    run.announce(u"正在测试CPU性能......");

    run.before_test(TimedTest::cpu);
    // Started before the release, so the figure runs from the release to the end of the last
    // worker.
    run.stopwatch.start();
    release_cpu_workers(workers, threads);
    wait_cpu_workers(workers, threads);
    uint32_t elapsed_ms = 0;
    if (!run.stopwatch.stop(elapsed_ms)) {
        // A failed stop returns with the workers ended but not closed; the destructor closes them.
        return false;
    }
    run.after_test(TimedTest::cpu, elapsed_ms);
    close_cpu_workers(workers, threads);
    run_results.cpu_ms = elapsed_ms;

    run.show_time(elapsed_ms);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行内存块写入测试......");
    return true;
}

bool run_memory_tests(RunContext& run) {
    const RunPlan& plan = run.plan;
    unsigned char* block = allocate_memory_block(plan.memory_block_bytes);
    if (block == nullptr) {
        return false;
    }
    // Kept in the context, so a stopped run can release it.
    run.memory_block = block;
    uint32_t elapsed_ms = 0;

    run.before_test(TimedTest::memory_write);
    if (!memory_write_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::memory_write, elapsed_ms);
    run_results.mem_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    if (!run.pause()) {
        return false;
    }
    // Done after the pause and untimed, so the refill never counts toward either figure.
    refill_block(block, plan.memory_block_bytes);
    run.announce(u"正在进行内存块读出测试......");

    run.before_test(TimedTest::memory_read);
    if (!memory_read_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::memory_read, elapsed_ms);
    run_results.mem_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行内存块随机写测试......");

    run.before_test(TimedTest::random_write);
    if (!random_write_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::random_write, elapsed_ms);
    run_results.mem_rand_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行内存块随机读测试......");

    run.before_test(TimedTest::random_read);
    if (!random_read_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::random_read, elapsed_ms);
    // Released before the pause, so a stop during the pause has no block to free.
    release_memory_block(block, plan.memory_block_bytes);
    run.memory_block = nullptr;
    run_results.mem_rand_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行硬盘写测试......");
    return true;
}

bool run_disk_tests(RunContext& run) {
    DiskTest& disk = run.disk;
    uint32_t elapsed_ms = 0;

    // Set before anything is made, so a stop from here on removes whatever test files exist.
    run.disk_started = true;
    if (!prepare_disk_write(disk, run.plan.disk_file_bytes)) {
        return false;
    }
    run.before_test(TimedTest::disk_write);
    if (!timed_disk_write(run.stopwatch, disk, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::disk_write, elapsed_ms);
    run_results.disk_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    // Closed before the pause, since prepare_disk_read copies this file.
    close_disk_file(disk);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行硬盘读测试......");

    if (!prepare_disk_read(disk)) {
        return false;
    }
    run.before_test(TimedTest::disk_read);
    if (!timed_disk_read(run.stopwatch, disk, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::disk_read, elapsed_ms);
    run_results.disk_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    // The files and the buffer go before the pause, so the graphics test runs with none of them
    // left.
    finish_disk_tests(disk);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行独显\\集显测试......");
    return true;
}

bool run_graphics_test(RunContext& run) {
    const RunServices& services = run.services;
    if (services.graphics_thread == nullptr) {
        // No display to draw on: nothing is measured, and the frame rate
        // slot keeps what it held.
        set_status_text(u"无图形显示,已跳过独显\\集显测试");
        return true;
    }
    const ThreadApi& threads = services.threads;
    HeldThread* graphics = threads.create_held(services.graphics_thread, nullptr);
    if (graphics == nullptr) {
        return false;
    }
    if (services.observer.before_graphics != nullptr) {
        services.observer.before_graphics();
    }
    // The graphics thread runs on the mask after the last worker: with three processors and every
    // create succeeding it gets 8, and with one processor it gets 1.
    threads.pin(graphics, run.cpu_workers.next_affinity_mask);
    threads.release(graphics);
    threads.wait_all(&graphics, 1);
    threads.close(graphics);
    if (services.observer.after_graphics != nullptr) {
        services.observer.after_graphics();
    }

    // Read only after the wait, when the graphics thread has ended and written it.
    run_results.gfx_fps = *run.services.frame_rate_result;
    format_text(run.status, std::size(run.status), u"速度:%d",
                static_cast<int>(run_results.gfx_fps));
    set_status_text(run.status);
    return true;
}

void fail_run() {
    show_message_box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error);
    close_main_window();
}

namespace {

// The quiet exit of a run asked to stop: what it made goes, the main window
// closes, and no box is shown.
void stop_run(RunContext& run) {
    if (run.memory_block != nullptr) {
        release_memory_block(run.memory_block, run.plan.memory_block_bytes);
        run.memory_block = nullptr;
    }
    if (run.disk_started) {
        finish_disk_tests(run.disk);
    }
    close_main_window();
}

}  // namespace

bool pause_unless_stopped(unsigned milliseconds, bool (*stop_requested)()) {
    if (stop_requested == nullptr) {
        sleep_ms(milliseconds);
        return true;
    }
    // Polls between sleeps of at most stop_poll_ms. If that were 100 and milliseconds 250, it
    // checks, sleeps 100, 100 and 50, and checks a fourth time before returning true. Zero
    // milliseconds means a single check.
    for (unsigned left = milliseconds;;) {
        if (stop_requested()) {
            return false;
        }
        if (left == 0) {
            return true;
        }
        const unsigned slice = left < stop_poll_ms ? left : stop_poll_ms;
        sleep_ms(slice);
        left -= slice;
    }
}

void run_benchmark(const RunPlan& plan, const RunServices& services) {
    const auto awake = [&](bool held) {
        if (services.keep_awake != nullptr) {
            services.keep_awake(held);
        }
    };
    awake(true);
    RunContext run(plan, services);
    // The graphics test is not cut short: a stop asked for during it is
    // taken once it has ended, before any result is shown.
    const bool completed =
        run_cpu_test(run) && run_memory_tests(run) && run_disk_tests(run) &&
        run_graphics_test(run) && run.go_on() &&
        (!services.direct_disk || (run_direct_disk_tests(run) && run.go_on()));
    // The results window may stay open for as long as the user likes.
    awake(false);
    // completed is false as soon as one step returns false, since && skips every later step.
    // stopped then tells a stop from a failure.
    if (!completed) {
        if (run.stopped) {
            stop_run(run);
        } else {
            fail_run();
        }
        return;
    }
    // Only a completed run reaches here; the start button comes back for the next run.
    open_results_window();
    show_status_line(false);
    enable_start_button(true);
    show_start_button(true);
}

RunServices os_run_services() {
    // With no graphics thread and no stop service, the graphics test is skipped, pauses are plain
    // sleeps and a run cannot be stopped.
    return RunServices{
        .processor_count = processor_count,
        .threads = os_threads(),
        .read_clock = read_local_time,
        .graphics_thread = nullptr,
        .frame_rate_result = nullptr,
        .observer = {},
        .stop_requested = nullptr,
        .keep_awake = keep_awake,
    };
}

void run_thread(void* services) {
    // The thread argument points to the RunServices, which must outlive the run.
    run_benchmark(product_plan, *static_cast<const RunServices*>(services));
}
