#include "app/app.h"
#include "gfx/gfx.h"
#include "platform/window_ops.h"

RunServices run_services{};
RunLauncher run_launcher{start_detached_thread, run_thread, &run_services};

RunServices program_run_services() {
    RunServices services = os_run_services();
    services.graphics_thread = graphics_thread;
    services.frame_rate_result = &frame_rate_result;
    return services;
}

bool start_run() {
    // Nobody waits for the run thread; from here on the run drives the
    // window through the window operations.
    if (!run_launcher.start_thread(run_launcher.body, run_launcher.argument)) {
        fail_run();  // the run's own failure exit: its box, then the window closes
        return false;
    }
    enable_start_button(false);
    show_start_button(false);
    show_status_line(true);
    return true;
}
