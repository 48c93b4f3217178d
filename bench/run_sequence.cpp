#include <iterator>

#include "bench/bench.h"
#include "bench/disk_test.h"
#include "bench/memory_test.h"
#include "bench/run_context.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/window_ops.h"

RunResults run_results;

RunContext::RunContext(const RunPlan& run_plan, const RunServices& run_services)
    : plan(run_plan), services(run_services), cpu_iterations(run_plan.cpu_iterations), status{} {
    stopwatch.read_clock = run_services.read_clock;
}

RunContext::~RunContext() { close_cpu_workers(cpu_workers, services.threads); }

void RunContext::show_time(uint32_t elapsed_ms) {
    format_text(status, std::size(status), u"用时:%u", elapsed_ms);
    set_status_text(status);
}

void RunContext::announce(const char16_t* label) { set_status_text(label); }

void RunContext::pause() const { sleep_ms(plan.pause_ms); }

bool run_cpu_test(RunContext& run) {
    const ThreadApi& threads = run.services.threads;
    CpuWorkers& workers = run.cpu_workers;
    if (!create_cpu_workers(run.services.processor_count(), &run.cpu_iterations, threads,
                            workers) ||
        !workers.any) {
        return false;
    }
    show_start_button(false);
    show_status_line(true);
    run.announce(u"正在测试CPU性能......");

    run.stopwatch.start();
    release_cpu_workers(workers, threads);
    wait_cpu_workers(workers, threads);
    uint32_t elapsed_ms = 0;
    if (!run.stopwatch.stop(elapsed_ms)) {
        return false;
    }
    close_cpu_workers(workers, threads);
    run_results.cpu_ms = elapsed_ms;

    run.show_time(elapsed_ms);
    run.pause();
    run.announce(u"正在进行内存块写入测试......");
    return true;
}

bool run_memory_tests(RunContext& run) {
    const RunPlan& plan = run.plan;
    unsigned char* block = allocate_memory_block(plan.memory_block_bytes);
    if (block == nullptr) {
        return false;
    }
    run.memory_block = block;
    uint32_t elapsed_ms = 0;

    if (!memory_write_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run_results.mem_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    run.pause();
    refill_block(block, plan.memory_block_bytes);
    run.announce(u"正在进行内存块读出测试......");

    if (!memory_read_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run_results.mem_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    run.pause();
    run.announce(u"正在进行内存块随机写测试......");

    if (!random_write_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    run_results.mem_rand_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    run.pause();
    run.announce(u"正在进行内存块随机读测试......");

    if (!random_read_test(run.stopwatch, block, plan, elapsed_ms)) {
        return false;
    }
    release_memory_block(block, plan.memory_block_bytes);
    run.memory_block = nullptr;
    run_results.mem_rand_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    run.pause();
    run.announce(u"正在进行硬盘写测试......");
    return true;
}

bool run_disk_tests(RunContext& run) {
    DiskTest& disk = run.disk;
    uint32_t elapsed_ms = 0;

    if (!disk_write_test(run.stopwatch, disk, run.plan.disk_file_bytes, elapsed_ms)) {
        return false;
    }
    run_results.disk_write_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    close_disk_file(disk);
    run.pause();
    run.announce(u"正在进行硬盘读测试......");

    if (!disk_read_test(run.stopwatch, disk, elapsed_ms)) {
        return false;
    }
    run_results.disk_read_ms = elapsed_ms;
    run.show_time(elapsed_ms);
    finish_disk_tests(disk);
    run.pause();
    run.announce(u"正在进行独显\\集显测试......");
    return true;
}

bool run_graphics_test(RunContext& run) {
    const ThreadApi& threads = run.services.threads;
    HeldThread* graphics = threads.create_held(run.services.graphics_thread, nullptr);
    if (graphics == nullptr) {
        return false;
    }
    threads.pin(graphics, run.cpu_workers.next_affinity_mask);
    threads.release(graphics);
    threads.wait_all(&graphics, 1);
    threads.close(graphics);

    run_results.gfx_fps = *run.services.frame_rate_result;
    format_text(run.status, std::size(run.status), u"速度:%d", static_cast<int>(run_results.gfx_fps));
    set_status_text(run.status);
    return true;
}

void fail_run() {
    show_message_box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error);
    close_main_window();
}

void run_benchmark(const RunPlan& plan, const RunServices& services) {
    RunContext run(plan, services);
    if (!run_cpu_test(run) || !run_memory_tests(run) || !run_disk_tests(run) ||
        !run_graphics_test(run)) {
        fail_run();
        return;
    }
    open_results_window();
    show_status_line(false);
    enable_start_button(true);
    show_start_button(true);
}

RunServices os_run_services() {
    return RunServices{
        .processor_count = processor_count,
        .threads = os_threads(),
        .read_clock = read_local_time,
        .graphics_thread = nullptr,
        .frame_rate_result = nullptr,
    };
}

void run_thread(void* services) {
    run_benchmark(product_plan, *static_cast<const RunServices*>(services));
}
