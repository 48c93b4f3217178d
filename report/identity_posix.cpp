/*
 * Provides the identity services on systems with getrandom and OpenSSL: random bytes, SHA-256, and
 * the machine identifier taken from a list of files tried in order.
 */
#include "report/identity_posix.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "report/identity.h"

bool random_bytes(unsigned char* out, size_t size) {
    size_t filled = 0;
    // getrandom can return fewer bytes than asked for, so the loop asks again for the rest. An
    // interrupted call is retried, and any other error fails.
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

bool sha256(std::string_view data, unsigned char digest[sha256_bytes]) {
    unsigned int length = 0;
    return EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) == 1 &&
           length == sha256_bytes;
}

std::string machine_id_from_files(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            continue;
        }
        // 33 bytes where it is set; more is not an identifier.
        char text[128];
        const size_t read = std::fread(text, 1, sizeof text, file);
        std::fclose(file);
        // A file that is malformed or all zeros yields an empty id and falls through to the next
        // path.
        std::string id = machine_id_of(std::string_view(text, read));
        if (!id.empty()) {
            return id;
        }
    }
    return {};
}

std::string read_machine_id() {
    return machine_id_from_files({std::begin(machine_id_paths), std::end(machine_id_paths)});
}
