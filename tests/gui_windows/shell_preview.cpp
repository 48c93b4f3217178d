// The Windows shell as the program runs it, but with runs of a small plan
// and no graphics test, so its display score is 0. For the tests of the
// process as a whole and for screenshots.
#include "app/shell_win32.h"
#include "platform/window_ops.h"
#include "small_plan.h"

namespace {

// The program's two-second pauses, so that each time shown can be seen.
constexpr RunPlan preview_plan = [] {
    RunPlan plan = small_plan;
    plan.pause_ms = product_plan.pause_ms;
    return plan;
}();

const uint32_t no_frame_rate = 0;
void no_graphics_test(void*) {}

RunServices preview_services;
void preview_run(void*) {
    run_benchmark(preview_plan, preview_services);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    preview_services = os_run_services();
    preview_services.graphics_thread = no_graphics_test;
    preview_services.frame_rate_result = &no_frame_rate;
    run_launcher = RunLauncher{start_detached_thread, preview_run, nullptr};
    use_window_ops(win32_window_ops);
    ExitProcess(static_cast<UINT>(run_main_window(instance)));
}
