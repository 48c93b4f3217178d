#include <cstring>

#include "report/facts.h"

namespace {

std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// Microsoft's hypervisor runs Windows itself in its root partition where
// memory integrity is on: the hypervisor bit is then set on bare metal. Only
// the root holds CreatePartitions, bit 0 of EBX in this leaf.
constexpr unsigned partition_privileges_leaf = 0x40000003;

}  // namespace

CpuIdentity cpu_identity(CpuidAnswer (*cpuid)(unsigned leaf)) {
    CpuIdentity id{};
    if (cpuid(0).eax >= 1) {
        id.hypervisor = (cpuid(1).ecx & (1u << 31)) != 0;
    }
    if (id.hypervisor) {
        // The hypervisor's leaves: the highest in EAX, its name in EBX, ECX, EDX.
        const CpuidAnswer leaves = cpuid(0x40000000);
        char vendor[13] = {};
        std::memcpy(vendor, &leaves.ebx, 4);
        std::memcpy(vendor + 4, &leaves.ecx, 4);
        std::memcpy(vendor + 8, &leaves.edx, 4);
        id.hypervisor_vendor = trimmed(vendor);
        if (id.hypervisor_vendor == "Microsoft Hv" && leaves.eax >= partition_privileges_leaf) {
            id.root_partition_known = true;
            id.root_partition = (cpuid(partition_privileges_leaf).ebx & 1u) != 0;
        }
    }
    if (cpuid(0x80000000).eax >= 0x80000004) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            const CpuidAnswer part = cpuid(0x80000002 + leaf);
            const unsigned words[4] = {part.eax, part.ebx, part.ecx, part.edx};
            std::memcpy(brand + leaf * 16, words, 16);
        }
        id.model = trimmed(brand);
    }
    return id;
}
