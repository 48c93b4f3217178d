#include "report/facts.h"

SystemFacts read_system_facts() {
    SystemFacts facts{};
    const CpuIdentity cpu = read_cpu_identity();
    facts.cpu_model = cpu.model;
    facts.hypervisor = cpu.hypervisor;
    facts.hypervisor_vendor = cpu.hypervisor_vendor;
    facts.root_partition_known = cpu.root_partition_known;
    facts.root_partition = cpu.root_partition;
    read_os_facts(facts);
    facts.display_adapters_known = read_display_adapters(facts.display_adapters);
    return facts;
}
