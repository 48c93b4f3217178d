// File names as the programs take and print them: UTF-8, whatever the
// system's own encoding of paths.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path path_from_utf8(const std::string& name);
std::string utf8_from_path(const std::filesystem::path& path);
