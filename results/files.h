// Names given as UTF-8, whatever the system's own encoding of paths, and
// outputs that appear whole or not at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path path_from_utf8(const std::string& name);
std::string utf8_from_path(const std::filesystem::path& path);

// Writes to a temporary name in the target's directory and renames it over
// the target, so that a failure leaves the target as it was and no half
// file. False with `error` as one line naming the target.
bool write_whole_file(const std::string& name, std::string_view contents, std::string& error);
