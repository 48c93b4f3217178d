// What CPUID's answers mean, with the answers handed in: the brand, the
// hypervisor and, under Microsoft's, whether this is its root partition.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "report/facts.h"

namespace {

// The answers of the processor under test; a leaf not there answers 0.
const std::map<unsigned, CpuidAnswer>* answers = nullptr;
// Answers come from the map that answers points at, which each test sets before calling
// cpu_identity. A leaf missing from the map gets a zeroed answer.
CpuidAnswer fake_cpuid(unsigned leaf) {
    const auto found = answers->find(leaf);
    return found != answers->end() ? found->second : CpuidAnswer{};
}

// Leaf 0x40000000: the highest hypervisor leaf and the 12-byte name.
CpuidAnswer hypervisor_leaf(unsigned highest, const char (&name)[13]) {
    // The 12 name bytes go into EBX, ECX and EDX in that order, four each; the array's terminating
    // null is not copied.
    CpuidAnswer answer{highest, 0, 0, 0};
    std::memcpy(&answer.ebx, name, 4);
    std::memcpy(&answer.ecx, name + 4, 4);
    std::memcpy(&answer.edx, name + 8, 4);
    return answer;
}

constexpr CpuidAnswer basic{0x16, 0, 0, 0};
// The two leaf-1 answers differ only in the highest bit of ECX, and the cases expect a hypervisor
// only where it is set.
constexpr CpuidAnswer no_hypervisor{0x906ea, 0, 0x7ffafbbf, 0};
constexpr CpuidAnswer with_hypervisor{0x906ea, 0, 0xfffafbbf, 0};

TEST(CpuIdentity, HypervisorAndRootPartitionFromTheAnswers) {
    // The two root-partition cases differ only in EBX of leaf 0x40000003. The cases expect
    // root_known only when the name is Microsoft's and its highest hypervisor leaf reaches
    // 0x40000003. In the last case leaf 0 reports 0 as its highest leaf, so leaf 1's set bit is
    // expected to go unread.
    const struct {
        const char* what;
        std::map<unsigned, CpuidAnswer> answers;
        bool hypervisor;
        // The vendor is expected without the name's trailing nulls, as the KVM case shows.
        std::string vendor;
        bool root_known;
        bool root;
    } cases[] = {
        {"bare metal", {{0, basic}, {1, no_hypervisor}}, false, "", false, false},
        {"a KVM guest",
         {{0, basic},
          {1, with_hypervisor},
          {0x40000000, hypervisor_leaf(0x40000001, "KVMKVMKVM\0\0\0")}},
         true,
         "KVMKVMKVM",
         false,
         false},
        {"Windows with memory integrity: the root partition",
         {{0, basic},
          {1, with_hypervisor},
          {0x40000000, hypervisor_leaf(0x4000000b, "Microsoft Hv")},
          {0x40000003, {0x00002e7f, 0x002bb9ff, 0x00000002, 0x00000d7e}}},
         true,
         "Microsoft Hv",
         true,
         true},
        {"a guest of Microsoft's hypervisor, or another one that poses as it",
         {{0, basic},
          {1, with_hypervisor},
          {0x40000000, hypervisor_leaf(0x4000000b, "Microsoft Hv")},
          {0x40000003, {0x00002e7f, 0x003b8030, 0x00000002, 0x00000d7e}}},
         true,
         "Microsoft Hv",
         true,
         false},
        {"Microsoft's name without the privileges' leaf",
         {{0, basic},
          {1, with_hypervisor},
          {0x40000000, hypervisor_leaf(0x40000001, "Microsoft Hv")},
          {0x40000003, {0, 1, 0, 0}}},
         true,
         "Microsoft Hv",
         false,
         false},
        {"the privileges' leaf under another hypervisor",
         {{0, basic},
          {1, with_hypervisor},
          {0x40000000, hypervisor_leaf(0x40000010, "VMwareVMware")},
          {0x40000003, {0, 1, 0, 0}}},
         true,
         "VMwareVMware",
         false,
         false},
        {"no leaf 1: nothing said",
         {{0, {0, 0, 0, 0}}, {1, with_hypervisor}},
         false,
         "",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers = &c.answers;
        const CpuIdentity id = cpu_identity(fake_cpuid);
        EXPECT_EQ(id.hypervisor, c.hypervisor);
        EXPECT_EQ(id.hypervisor_vendor, c.vendor);
        EXPECT_EQ(id.root_partition_known, c.root_known);
        EXPECT_EQ(id.root_partition, c.root);
        // None of these maps holds leaf 0x80000000, so no brand is expected.
        EXPECT_EQ(id.model, "");
    }
}

TEST(CpuIdentity, BrandStringWithoutItsPadding) {
    // The brand fills 48 bytes over leaves 0x80000002 to 0x80000004. Its leading spaces are
    // expected to be trimmed, and the bytes after the text are zero.
    const char brand[49] = "       Intel(R) Core(TM) i7-1165G7 @ 2.80GHz";
    std::map<unsigned, CpuidAnswer> with_brand = {
        {0, basic}, {1, no_hypervisor}, {0x80000000, {0x80000008, 0, 0, 0}}};
    for (unsigned part = 0; part < 3; ++part) {
        CpuidAnswer answer{};
        // Each leaf's 16 bytes are copied straight into the answer's registers, in the order they
        // sit in CpuidAnswer.
        std::memcpy(&answer, brand + part * 16, 16);
        with_brand[0x80000002 + part] = answer;
    }
    answers = &with_brand;
    EXPECT_EQ(cpu_identity(fake_cpuid).model, "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    // Leaf 0x80000004 now lies past the highest extended leaf, so the model is expected empty even
    // though its answer is still in the map.
    with_brand[0x80000000].eax = 0x80000003;  // the brand's leaves not all there
    EXPECT_EQ(cpu_identity(fake_cpuid).model, "");
}

}  // namespace
