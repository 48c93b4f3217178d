// Processors without CPUID: no brand string, no hypervisor bit to read.
#include "report/facts.h"

CpuIdentity read_cpu_identity() {
    return CpuIdentity{};
}
