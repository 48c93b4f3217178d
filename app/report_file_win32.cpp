/*
 * Replaces and removes files named in UTF-8 through the wide Windows calls. Both names are
 * converted first, and a failed move is turned into an errno for the caller's message.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "app/report_file.h"
#include "platform/utf8_names_win32.h"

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
    // Only a denied access keeps its own errno; any other failure reads as EIO.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void remove_file(const char* path) {
    std::wstring name;
    if (wide_name(path, name)) {
        DeleteFileW(name.c_str());
    }
}
