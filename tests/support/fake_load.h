// Load samples for the quiet-machine check before a run's first test.
#pragma once

#include "report/facts.h"
#include "report/record.h"

// Nobody else on the machine.
inline LoadSample quiet_load() {
    return LoadSample{.valid = true, .busy_ms = 1000, .own_ms = 500, .resolution_ms = 0};
}

// Others keep one and a half processors busy, as the monotonic clock passes.
inline LoadSample busy_load() {
    const double now_ms = static_cast<double>(monotonic_us()) / 1000.0;
    return LoadSample{.valid = true, .busy_ms = 1.5 * now_ms, .own_ms = 500, .resolution_ms = 0};
}

// The check as tests take it: the given samples, a short pause.
inline void fake_start_check(LoadSample (*read_load)()) {
    start_check.read_load = read_load;
    start_check.pause_ms = 20;
}
