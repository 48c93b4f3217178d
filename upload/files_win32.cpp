// Names as cmd.exe takes them, for the command that sends a report later.
#include <windows.h>

#include <vector>

#include "platform/utf8_names_win32.h"
#include "upload/upload.h"

std::string absolute_name(const std::string& name) {
    std::wstring relative;
    // A first call with a zero-size buffer returns the length needed, including the terminating
    // null. A failed conversion to a wide name gives 0, so the name comes back unchanged.
    const DWORD length = wide_name(name.c_str(), relative)
                             ? GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr)
                             : 0;
    if (name.empty() || length == 0) {
        return name;
    }
    std::vector<wchar_t> full(length);
    if (GetFullPathNameW(relative.c_str(), length, full.data(), nullptr) == 0) {
        return name;
    }
    // With -1 as the length, the count includes the terminating null. The resize below drops it,
    // and the buffer of at least one byte keeps that resize from going below zero.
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
