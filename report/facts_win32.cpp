#include <windows.h>

#include <cstdio>

#include "report/facts.h"

namespace {

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);

// The version the system itself reports; GetVersionExW answers what the
// program's manifest allows it to see.
bool system_version(OSVERSIONINFOW& version) {
    version = OSVERSIONINFOW{};
    version.dwOSVersionInfoSize = sizeof version;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr) {
        const auto rtl_get_version = reinterpret_cast<RtlGetVersionCall>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (rtl_get_version != nullptr && rtl_get_version(&version) == 0) {
            return true;
        }
    }
    return GetVersionExW(&version) != 0;
}

// 100-ns units to milliseconds.
double milliseconds(const FILETIME& time) {
    const ULONGLONG units =
        (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(units) / 10'000.0;
}

unsigned processors() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

}  // namespace

void read_os_facts(SystemFacts& facts) {
    facts.logical_processors = processors();
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        facts.memory_bytes = memory.ullTotalPhys;
    }
    facts.os = "Windows";
    OSVERSIONINFOW version{};
    if (system_version(version)) {
        char text[64];
        std::snprintf(text, sizeof text, "%lu.%lu.%lu", version.dwMajorVersion,
                      version.dwMinorVersion, version.dwBuildNumber);
        facts.os_version = text;
    }
}

LoadSample read_load_sample() {
    LoadSample sample{};
    FILETIME idle{}, kernel{}, user{};
    FILETIME created{}, ended{}, own_kernel{}, own_user{};
    if (!GetSystemTimes(&idle, &kernel, &user) ||
        !GetProcessTimes(GetCurrentProcess(), &created, &ended, &own_kernel, &own_user)) {
        return sample;
    }
    // The system's kernel time includes its idle time.
    sample.busy_ms = milliseconds(kernel) + milliseconds(user) - milliseconds(idle);
    sample.own_ms = milliseconds(own_kernel) + milliseconds(own_user);
    // Both are counted on the system timer, 15.625 ms by default: kernel and
    // user time can each be a tick off on every processor.
    sample.resolution_ms = 2 * 15.625 * static_cast<double>(processors());
    sample.valid = true;
    return sample;
}

bool read_available_memory(uint64_t& bytes) {
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) {
        return false;
    }
    bytes = memory.ullAvailPhys;
    return true;
}

int64_t monotonic_us() {
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so the product cannot overflow.
    const int64_t seconds = now.QuadPart / frequency.QuadPart;
    const int64_t rest = now.QuadPart % frequency.QuadPart;
    return seconds * 1'000'000 + rest * 1'000'000 / frequency.QuadPart;
}

std::string local_time_text() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    // Bias is UTC minus local time in minutes; daylight time adds its own.
    LONG bias = zone.Bias;
    if (kind == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (kind == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    const LONG offset = -bias;
    const LONG magnitude = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}
