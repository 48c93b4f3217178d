/*
 * Gathers a report's machine facts: CPUID first, then the system's processors, memory, name and
 * version, then the adapters. The hardware digest is built from the model, processor count, memory
 * and adapter ids, so read_os_facts must run before it.
 */
#include "report/facts.h"

#include "report/identity.h"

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
    HardwareParts parts;
    parts.cpu_model = facts.cpu_model;
    parts.logical_processors = facts.logical_processors;
    parts.memory_bytes = facts.memory_bytes;
    // The result is ignored; a system that lists no adapters simply contributes none to the
    // digest.
    read_display_adapter_ids(parts.display_adapters);
    facts.hardware_id = identity_digest(hardware_id_prefix, hardware_text(parts));
    facts.machine_id = read_machine_id();
    return facts;
}
