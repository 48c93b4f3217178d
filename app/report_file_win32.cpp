#include <windows.h>

#include <cerrno>
#include <string>

#include "app/report_file.h"

namespace {

// The wide form of a UTF-8 name, as the system's own calls take any name
// whatever the ANSI code page; false when it is not UTF-8.
bool wide_name(const char* utf8, std::wstring& name) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) {
        errno = EINVAL;
        return false;
    }
    name.assign(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name.data(), length);
    name.pop_back();
    return true;
}

}  // namespace

std::FILE* fopen_utf8(const char* path, const char* mode) {
    std::wstring name;
    std::wstring wide_mode;
    return wide_name(path, name) && wide_name(mode, wide_mode)
               ? _wfopen(name.c_str(), wide_mode.c_str())
               : nullptr;
}

bool replace_file(const char* from, const char* to) {
    std::wstring source;
    std::wstring target;
    if (!wide_name(from, source) || !wide_name(to, target)) {
        return false;
    }
    // The C library's rename refuses an existing target here.
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void remove_file(const char* path) {
    std::wstring name;
    if (wide_name(path, name)) {
        DeleteFileW(name.c_str());
    }
}
