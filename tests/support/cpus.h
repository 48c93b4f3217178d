// The CPUs this process may use, and a thread body that reports where it ran.
#pragma once

#include <sched.h>

#include <atomic>
#include <vector>

// The CPUs in a set, in order.
inline std::vector<int> cpus_in(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// The CPUs the calling thread may run on now; a child process inherits them.
inline std::vector<int> allowed_cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    return cpus_in(allowed);
}

// Filled in by cpu_probe_body on the thread it runs on.
struct CpuProbe {
    std::atomic<bool> ran{false};
    std::atomic<int> cpu{-1};
    cpu_set_t allowed{};
};

inline void cpu_probe_body(void* raw) {
    auto* probe = static_cast<CpuProbe*>(raw);
    probe->cpu = sched_getcpu();
    sched_getaffinity(0, sizeof probe->allowed, &probe->allowed);
    probe->ran = true;
}
