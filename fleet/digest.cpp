#include "fleet/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace {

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
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Only an allocation failure inside libcrypto makes this fail: nothing
    // can be stored or compared without it.
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        std::abort();
    }
    return hex(digest, size);
}

std::string short_digest(std::string_view prefix, std::string_view text) {
    std::string data(prefix);
    data += text;
    return sha256_hex(data).substr(0, 32);
}

bool secure_random(unsigned char* out, size_t size) {
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
