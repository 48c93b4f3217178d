/*
 * Puts the report's hashing and random helpers into the forms the collector stores and compares:
 * lowercase hexadecimal for SHA-256, and a constant-time text comparison. When hashing fails the
 * process aborts, so callers never get back an empty digest.
 */
#include "fleet/digest.h"

#include <openssl/crypto.h>

#include <cstdlib>

#include "report/identity.h"

namespace {

// Each byte becomes two digits, high nibble first: 0x3A gives "3a", so `size` bytes give twice as
// many characters.
std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
    unsigned char digest[sha256_bytes];
    // Only an allocation failure inside libcrypto makes this fail: nothing
    // can be stored or compared without it.
    if (!sha256(data, digest)) {
        std::abort();
    }
    return hex(digest, sha256_bytes);
}

std::string short_digest(std::string_view prefix, std::string_view text) {
    std::string digest = identity_digest(prefix, text);
    if (digest.empty()) {
        std::abort();  // as sha256_hex
    }
    return digest;
}

bool secure_random(unsigned char* out, size_t size) {
    return random_bytes(out, size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
