#include "app/app.h"
#include "platform/window_ops.h"

RunServices run_services{};
RunLauncher run_launcher{start_detached_thread, run_thread, &run_services};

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
