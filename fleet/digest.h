// SHA-256 and random bytes for the collector, from the report's own helpers
// (report/identity.h) in the forms it needs: the ids of documents without
// one, the digests tokens are kept as, and the tokens themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view data);

// The first 128 bits of SHA-256 over `prefix` and then `text`, as 32
// lowercase hexadecimal digits: the form of the machines' and hardware's
// digests in reports.
std::string short_digest(std::string_view prefix, std::string_view text);

// Fills `size` bytes from the system's cryptographic generator; false when
// it fails.
bool secure_random(unsigned char* out, size_t size);

// Whether two texts are equal, taking the same time whichever byte differs
// (for equal lengths), so that how long a comparison takes tells nothing of
// a secret.
bool equal_in_constant_time(std::string_view a, std::string_view b);
