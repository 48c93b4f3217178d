// What a report says about the machine and the moments of a run, read from
// the operating system and the processor. Nothing here is called inside a
// timed region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's version and the build it comes from ("Linux x86-64").
const char* program_version();
const char* program_build();

struct SystemFacts {
    std::string cpu_model;  // the processor's brand string; empty when it has none
    unsigned logical_processors;
    uint64_t memory_bytes;   // physical memory
    std::string os;          // the system's own name for itself
    std::string os_version;  // kernel or system version
    bool hypervisor;
    std::string hypervisor_vendor;  // as the hypervisor names itself; may be empty
    // Under Microsoft's hypervisor only: whether this system is its root
    // partition (Windows itself on bare metal, with memory integrity on)
    // rather than a guest.
    bool root_partition_known;
    bool root_partition;
    // The machine's display adapters by name, in the system's order; not
    // known where the system would not list them.
    bool display_adapters_known;
    std::vector<std::string> display_adapters;
    // The refresh rate of the display the graphics test drew on, in Hz; 0
    // when unknown. The graphics test's side fills it in, having the display.
    double refresh_hz;
    // The machine's and the hardware's digests (report/identity.h); empty
    // where they cannot be made.
    std::string machine_id;
    std::string hardware_id;
    // --label; empty without it. The program fills it in from its flags.
    std::string label;
};

SystemFacts read_system_facts();
// The display adapters' names; false when the system does not list them.
bool read_display_adapters(std::vector<std::string>& names);
// The same adapters as their hardware names them ("pci 10de:1c82"), or by
// their names where it does not; for the hardware's identity.
bool read_display_adapter_ids(std::vector<std::string>& ids);
// The operating system's part of them: processors, memory, name and version.
void read_os_facts(SystemFacts& facts);

// The processor's brand string and the hypervisor bit, from CPUID.
struct CpuIdentity {
    std::string model;
    bool hypervisor;
    std::string hypervisor_vendor;
    bool root_partition_known;
    bool root_partition;
};
CpuIdentity read_cpu_identity();

// What CPUID answers for a leaf; all 0 where the processor has no CPUID.
struct CpuidAnswer {
    unsigned eax, ebx, ecx, edx;
};
// What a processor's answers say, with its CPUID handed in.
CpuIdentity cpu_identity(CpuidAnswer (*cpuid)(unsigned leaf));

// Processor time as the whole machine and this process have spent it. The
// difference of two samples, less this process's share, is what other
// processes used in between.
struct LoadSample {
    bool valid;
    double busy_ms;        // all processors' busy time, summed
    double own_ms;         // this process's processor time, all its threads
    double resolution_ms;  // how coarse busy_ms can be, over all processors
};
LoadSample read_load_sample();

// Memory the system could hand out now without swapping; false when unknown.
bool read_available_memory(uint64_t& bytes);

// Microseconds on a clock that only moves forward, from an arbitrary origin.
int64_t monotonic_us();

// The local time now, ISO 8601 with its offset from UTC:
// 2026-03-29T02:59:59+01:00.
std::string local_time_text();
