/*
 * Converts between UTF-8 strings and paths through std::u8string, so the locale's narrow encoding
 * is never used.
 */
#include "platform/utf8_path.h"

std::filesystem::path path_from_utf8(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
