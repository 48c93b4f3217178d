#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fleet/file_lock.h"

FileLock::~FileLock() {
    if (handle_ >= 0) {
        close(handle_);
    }
}

bool FileLock::take(const std::string& path, bool& held_elsewhere, std::string& error) {
    held_elsewhere = false;
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        error = path + ": cannot open it: " + std::strerror(errno);
        return false;
    }
    // flock, not fcntl: SQLite's own locks on the same file are fcntl locks,
    // which flock neither takes nor releases on Linux.
    if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        close(handle);
        held_elsewhere = failure == EWOULDBLOCK;
        error = path + ": cannot lock it: " + std::strerror(failure);
        return false;
    }
    if (handle_ >= 0) {
        close(handle_);
    }
    handle_ = handle;
    return true;
}
