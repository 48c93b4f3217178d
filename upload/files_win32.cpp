// The few file and shell matters of an upload, on Windows: names in UTF-8
// become the system's UTF-16 ones.
#include <windows.h>

#include <vector>

#include "upload/upload.h"

namespace {

std::wstring wide(const std::string& text) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring converted(static_cast<size_t>(count > 0 ? count : 1), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, converted.data(), count);
    }
    converted.resize(converted.size() - 1);
    return converted;
}

}  // namespace

bool read_file_start(const std::string& name, size_t most, std::string& text) {
    const HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    text.assign(most, '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, text.data(), static_cast<DWORD>(most), &got, nullptr) != 0;
    CloseHandle(file);
    text.resize(read ? got : 0);
    return read;
}

std::string absolute_name(const std::string& name) {
    const std::wstring relative = wide(name);
    const DWORD length = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
    if (name.empty() || length == 0) {
        return name;
    }
    std::vector<wchar_t> full(length);
    if (GetFullPathNameW(relative.c_str(), length, full.data(), nullptr) == 0) {
        return name;
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, full.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.data(), -1, converted.data(), bytes, nullptr, nullptr);
    converted.resize(converted.size() - 1);
    return converted;
}

std::string shell_argument(const std::string& argument) {
    const bool plain = !argument.empty() && argument.find_first_not_of(
                                                "abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789-._/\\:@+=,") == std::string::npos;
    // A Windows name cannot hold a double quote.
    return plain ? argument : "\"" + argument + "\"";
}
