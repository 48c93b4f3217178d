// The ids and digests a report carries, on known vectors: the system's
// SHA-256 (libcrypto or CNG), the UUID's bits, the machine's digest from the
// forms its identifier takes, and the hardware's canonical text.
#include <gtest/gtest.h>

#include <string>

#include "report/identity.h"

namespace {

// Fails the test if sha256 reports failure. Each byte becomes two lowercase hex digits, high
// nibble first.
std::string hex_sha256(std::string_view data) {
    unsigned char digest[sha256_bytes];
    EXPECT_TRUE(sha256(data, digest));
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0x0F];
    }
    return hex;
}

TEST(Identity, Sha256OfTheStandardsVectors) {
    EXPECT_EQ(hex_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Identity, UuidsAreVersion4WithTheirVariantAndFresh) {
    // Inputs of all ones and all zeros show that only the version and variant bits are forced.
    // Position 14 becomes 4, and position 19 becomes b from ones or 8 from zeros.
    const unsigned char ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const unsigned char zeros[16] = {};
    EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4_text(zeros), "00000000-0000-4000-8000-000000000000");

    const std::string first = random_uuid();
    const std::string second = random_uuid();
    ASSERT_TRUE(is_uuid_text(first)) << first;
    EXPECT_EQ(first, ascii_lowercase(first));
    // Version digit 4. The variant digit must be one of 8, 9, a or b, and two calls must give
    // different ids.
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos) << first;
    EXPECT_NE(first, second);
}

TEST(Identity, MachineIdIsOneDigestOfEveryFormOfTheSameIdentifier) {
    // The digest of the machine prefix and 0123456789abcdef0123456789abcdef.
    const std::string digest = "2342ef4da889508b63026bd3ae9e072d";
    // The first three forms share one digest, so case, dashes, braces and surrounding whitespace
    // or line ends are ignored. Empty, all-zero, 31 or 33 digits, a non-hex digit, or an inner
    // space give an empty id.
    const struct {
        const char* identifier;
        const char* machine_id;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", digest.c_str()},    // /etc/machine-id
        {"01234567-89AB-CDEF-0123-456789ABCDEF", digest.c_str()},  // MachineGuid
        {" {01234567-89ab-cdef-0123-456789abcdef}\r\n", digest.c_str()},
        {"", ""},
        {"\n", ""},
        {"uninitialized\n", ""},  // systemd's word before the first boot
        {"00000000000000000000000000000000\n", ""},
        {"0123456789abcdef0123456789abcde\n", ""},    // 31 digits
        {"0123456789abcdef0123456789abcdef0\n", ""},  // 33
        {"0123456789abcdef0123456789abcdeg\n", ""},
        {"0123456789abcdef 0123456789abcdef\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine_id_of(c.identifier), c.machine_id) << c.identifier;
    }
    EXPECT_TRUE(is_identity_digest(digest));
}

TEST(Identity, HardwareTextIsCanonicalAndMovesOnlyWithTheHardware) {
    HardwareParts parts;
    parts.cpu_model = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
    parts.logical_processors = 8;
    // 8 GiB less 200 MiB is 7992 MiB, which the text rounds down to 31 × 256 = 7936. The adapters
    // are printed sorted.
    parts.memory_bytes = 8ull * 1024 * 1024 * 1024 - 200 * 1024 * 1024;
    parts.display_adapters = {"pci 8086:5917", "pci 10de:1d10"};
    EXPECT_EQ(hardware_text(parts),
              "cpu Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
              "logical processors 8\n"
              "memory MiB 7936\n"
              "display adapter pci 10de:1d10\n"
              "display adapter pci 8086:5917\n");
    const std::string digest = identity_digest(hardware_id_prefix, hardware_text(parts));
    EXPECT_EQ(digest, "5914f70192332b739a0de5dd4c5578c1");

    HardwareParts same = parts;
    same.display_adapters = {"pci 10de:1d10", "pci 8086:5917"};
    // 7992 - 50 = 7942 MiB still rounds down to 7936, and the reordered adapters sort the same
    // way.
    same.memory_bytes -= 50 * 1024 * 1024;  // the same 256 MiB step
    EXPECT_EQ(identity_digest(hardware_id_prefix, hardware_text(same)), digest);

    HardwareParts more_memory = parts;
    // 7992 + 300 = 8292 MiB rounds down to 8192, another line in the text.
    more_memory.memory_bytes += 300 * 1024 * 1024;  // past the next step
    HardwareParts another_card = parts;
    // A repeated adapter is kept, so it changes the text.
    another_card.display_adapters.push_back("pci 10de:1d10");
    for (const HardwareParts& changed : {more_memory, another_card}) {
        EXPECT_NE(identity_digest(hardware_id_prefix, hardware_text(changed)), digest);
    }
    // The same text under the machine's prefix is another digest.
    EXPECT_NE(identity_digest(machine_id_prefix, hardware_text(parts)), digest);
}

}  // namespace
