/*
 * Reads the POSIX side of the report's facts. Processors and memory come from sysconf, the system
 * name from /etc/os-release with uname as fallback, and load from /proc/stat plus getrusage. It
 * also reads available memory from /proc/meminfo, and provides a monotonic clock and the local
 * time in ISO 8601. The file readers return empty, false or an invalid sample when their source
 * cannot be read.
 */
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "report/facts.h"

namespace {

// The value of NAME= in /etc/os-release, quotes removed.
std::string os_release(const char* name) {
    std::FILE* file = std::fopen("/etc/os-release", "r");
    if (file == nullptr) {
        return {};
    }
    std::string value;
    const size_t name_length = std::strlen(name);
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // The name must be followed directly by '=', so NAME does not match a NAME_X= line.
        if (std::strncmp(line, name, name_length) != 0 || line[name_length] != '=') {
            continue;
        }
        value = line + name_length + 1;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
            value.pop_back();
        }
        // Strips one matching pair of double or single quotes; mismatched quotes are kept as they
        // are.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // The first matching line wins.
        break;
    }
    std::fclose(file);
    return value;
}

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

}  // namespace

void read_os_facts(SystemFacts& facts) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf returns -1, which is recorded as 0 processors.
    facts.logical_processors = online > 0 ? static_cast<unsigned>(online) : 0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // When this fails, memory_bytes keeps its prior value, which is 0 from read_system_facts.
    if (pages > 0 && page_size > 0) {
        facts.memory_bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
    }
    facts.os = os_release("PRETTY_NAME");
    utsname system{};
    if (uname(&system) == 0) {
        // The version is the kernel's sysname, a space, then its release.
        facts.os_version = std::string(system.sysname) + " " + system.release;
        if (facts.os.empty()) {
            // Without os-release, the kernel's name stands in for the system's name.
            facts.os = system.sysname;
        }
    }
}

LoadSample read_load_sample() {
    LoadSample sample{};
    // The first line sums every processor: user nice system idle iowait irq
    // softirq steal, in clock ticks. Guest time is already inside user.
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr) {
        return sample;
    }
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                       steal = 0;
    // Fields missing from the line stay 0; fewer than four parsed fields make the sample invalid.
    const int fields = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user,
                                   &nice, &system, &idle, &iowait, &irq, &softirq, &steal);
    std::fclose(file);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    rusage own{};
    if (fields < 4 || ticks_per_second <= 0 || getrusage(RUSAGE_SELF, &own) != 0) {
        return sample;
    }
    const double tick_ms = 1000.0 / static_cast<double>(ticks_per_second);
    // Idle and iowait are the fields left out of busy time.
    sample.busy_ms = static_cast<double>(user + nice + system + irq + softirq + steal) * tick_ms;
    sample.own_ms = milliseconds(own.ru_utime) + milliseconds(own.ru_stime);
    // The six counters summed are each cut to whole ticks, and each
    // processor's share of them can be a tick off.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Example: 100 ticks per second and 8 online processors give 10 ms × 14 = 140 ms.
    sample.resolution_ms = tick_ms * static_cast<double>(6 + (online > 0 ? online : 1));
    sample.valid = true;
    return sample;
}

bool read_available_memory(uint64_t& bytes) {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    char line[256];
    // Stops at the first MemAvailable line.
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            // The value is in KiB: 2048 kB gives 2097152 bytes.
            bytes = static_cast<uint64_t>(kib) * 1024;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

int64_t monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole microseconds.
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string local_time_text() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, and an empty string is returned then.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return {};
    }
    // +0100 becomes +01:00.
    std::string iso(text);
    if (iso.size() >= 5) {
        // The colon goes before the last two characters, which are the minutes of %z's ±hhmm.
        iso.insert(iso.size() - 2, ":");
    }
    return iso;
}
