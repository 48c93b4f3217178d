/*
 * Sums the process's kernel and user times as seconds. Each is a 64-bit count of 100-nanosecond
 * ticks that the system hands back split into two 32-bit halves.
 */
#include <windows.h>

#include "benchmarks/cpu_time.h"

namespace {

double seconds(const FILETIME& time) {
    const ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
    return static_cast<double>(ticks.QuadPart) * 1e-7;  // 100-ns ticks
}

}  // namespace

double process_cpu_seconds() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return seconds(kernel) + seconds(user);
}
