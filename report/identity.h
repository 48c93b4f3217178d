// The keys that tell one run, one series and one machine from another once
// reports travel: ids, digests and the user's label. Their forms are checked
// here, once, for the program that writes them and for every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A label names a PC for people: --label TEXT, at most this many characters.
inline constexpr size_t max_label_characters = 64;

// 1 to 64 characters of valid UTF-8, none of them a control character (C0,
// DEL, C1), a line or paragraph separator or a bidirectional override, so
// that a label stays one line and reads as it is written wherever it is shown.
bool is_valid_label(std::string_view text);

// A UUID in its usual text form, 8-4-4-4-12 hexadecimal digits of either case.
bool is_uuid_text(std::string_view text);

// A machine's or a hardware configuration's digest: 32 lowercase hexadecimal
// digits.
bool is_identity_digest(std::string_view text);

// The text in lowercase ASCII; other bytes are kept.
std::string ascii_lowercase(std::string_view text);

// The system's own services behind the ids (identity_posix.cpp,
// identity_win32.cpp).

// Fills `size` bytes from the system's cryptographic generator; false when
// it fails.
bool random_bytes(unsigned char* out, size_t size);

inline constexpr size_t sha256_bytes = 32;
// False when the system's hashing cannot be had.
bool sha256(std::string_view data, unsigned char digest[sha256_bytes]);

// The machine identifier the system keeps (/etc/machine-id, the registry's
// MachineGuid) as the digest system.machine_id; empty when it cannot be
// read. The identifier itself goes no further than this call.
std::string read_machine_id();

// A random UUID of version 4 in lowercase, made from the system's
// cryptographic generator; empty when the generator fails.
std::string random_uuid();

// The 16 bytes as a version 4 UUID: the version and variant bits are set,
// the other 122 bits are the bytes'.
std::string uuid_v4_text(const unsigned char bytes[16]);

// Each digest starts from its own prefix, so that no text of one kind can
// give the digest of another, nor match a digest of the same text made by
// another program.
inline constexpr char machine_id_prefix[] = "quickbench machine_id 1\n";
inline constexpr char hardware_id_prefix[] = "quickbench hardware_id 1\n";

// The first 128 bits of SHA-256 over `prefix` and then `text`, as 32
// lowercase hexadecimal digits; empty when SHA-256 cannot be had.
std::string identity_digest(std::string_view prefix, std::string_view text);

// system.machine_id for an identifier as the system keeps it: hexadecimal
// digits, with the dashes and braces of a GUID, white space around it and
// the case of its letters ignored. Empty for anything else, an all-zero or
// uninitialised one included, which would name no machine.
std::string machine_id_of(std::string_view system_identifier);

// What system.hardware_id is made of: what changes when a part is replaced,
// and nothing that changes with a driver, a name list or the system.
struct HardwareParts {
    std::string cpu_model;
    unsigned logical_processors = 0;
    uint64_t memory_bytes = 0;
    // Each display adapter as its hardware names itself ("pci 10de:1c82"),
    // else by its name; in any order.
    std::vector<std::string> display_adapters;
};

// Memory is rounded down to this: the memory a system reports moves a few
// megabytes with its version and firmware.
inline constexpr uint64_t hardware_memory_step = 256ull * 1024 * 1024;

// The canonical text the hardware digest is taken over: one line per part,
// the adapters sorted.
std::string hardware_text(const HardwareParts& parts);
