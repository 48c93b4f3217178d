#include <windows.h>

#include <cerrno>

#include "app/report_file.h"

bool replace_file(const char* from, const char* to) {
    // The C library's rename refuses an existing target here.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
