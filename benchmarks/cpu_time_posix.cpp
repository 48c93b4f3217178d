/*
 * Returns the process's CPU clock as seconds, with the nanoseconds folded into the fraction.
 */
#include <time.h>

#include "benchmarks/cpu_time.h"

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
