#include <cpuid.h>

#include <cstring>

#include "report/facts.h"

namespace {

std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

}  // namespace

CpuIdentity read_cpu_identity() {
    CpuIdentity id{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        id.hypervisor = (c & (1u << 31)) != 0;
    }
    if (id.hypervisor) {
        // The hypervisor's leaves: its name in EBX, ECX, EDX.
        __cpuid(0x40000000, a, b, c, d);
        char vendor[13] = {};
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &c, 4);
        std::memcpy(vendor + 8, &d, 4);
        id.hypervisor_vendor = trimmed(vendor);
    }
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __cpuid(0x80000002 + leaf, a, b, c, d);
            const unsigned words[4] = {a, b, c, d};
            std::memcpy(brand + leaf * 16, words, 16);
        }
        id.model = trimmed(brand);
    }
    return id;
}
