/*
 * Converts UTF-8 names to UTF-16 and opens files through _wfopen, so names outside the ANSI code
 * page still open; the mode string is converted the same way.
 */
#include <windows.h>

#include <cerrno>

#include "platform/utf8_names.h"
#include "platform/utf8_names_win32.h"

bool wide_name(const char* utf8, std::wstring& name) {
    // With -1 the measured length counts the terminating null, and MB_ERR_INVALID_CHARS makes
    // malformed UTF-8 give 0.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) {
        errno = EINVAL;
        return false;
    }
    name.assign(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name.data(), length);
    // Drops the null the second call wrote, so the string's size is the name's alone.
    name.pop_back();
    return true;
}

std::FILE* fopen_utf8(const char* path, const char* mode) {
    std::wstring name;
    std::wstring wide_mode;
    // If either string fails to convert, the result is nullptr, with errno EINVAL set by
    // wide_name.
    return wide_name(path, name) && wide_name(mode, wide_mode)
               ? _wfopen(name.c_str(), wide_mode.c_str())
               : nullptr;
}
