/*
 * Converts between UTF-8 names and filesystem paths, and writes a whole file by writing a
 * temporary sibling and renaming it over the target. The conversions go through char8_t strings,
 * so a name's bytes are always taken as UTF-8, whatever the platform's narrow encoding.
 */
#include "results/files.h"

#include <fstream>
#include <random>

namespace fs = std::filesystem;

fs::path path_from_utf8(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

std::string utf8_from_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool write_whole_file(const std::string& name, std::string_view contents, std::string& error) {
    const fs::path target = path_from_utf8(name);
    fs::path temporary = target;
    std::random_device random;
    // The random suffix is appended to the whole path, so the temporary sits in the target's own
    // directory.
    temporary += ".part-" + std::to_string(random());
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
            out.close();
            // Tested after close(), so an error in the final flush also counts as a failed write.
            written = !out.fail();
        }
    }
    std::error_code failure;
    if (written) {
        fs::rename(temporary, target, failure);
        if (!failure) {
            return true;
        }
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    // Only a failed rename leaves a message in failure; a failed open or write gives the bare
    // line.
    error = name + ": cannot write it" + (failure ? ": " + failure.message() : std::string());
    return false;
}
