/*
 * Adds the graphics test's thread and frame-rate result to the operating system's run services.
 */
#include "app/program.h"
#include "gfx/gfx.h"

RunServices program_run_services() {
    RunServices services = os_run_services();
    services.graphics_thread = graphics_thread;
    services.frame_rate_result = &gfx.frame_rate_result;
    return services;
}
