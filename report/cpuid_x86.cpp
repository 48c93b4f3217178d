#include <cpuid.h>

#include "report/facts.h"

namespace {

// Nothing where the processor has no CPUID instruction (a 32-bit one before
// the Pentium), which __get_cpuid_max finds out first.
CpuidAnswer processor_cpuid(unsigned leaf) {
    CpuidAnswer answer{};
    if (__get_cpuid_max(0, nullptr) != 0) {
        __cpuid(leaf, answer.eax, answer.ebx, answer.ecx, answer.edx);
    }
    return answer;
}

}  // namespace

CpuIdentity read_cpu_identity() {
    return cpu_identity(processor_cpuid);
}
