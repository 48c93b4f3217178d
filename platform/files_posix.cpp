/*
 * Implements files.h on POSIX. Opening, creating and removing a file reach the entry through a
 * directory descriptor opened with O_NOFOLLOW, then openat or unlinkat, and file opens add
 * O_NOFOLLOW as well. Reads and writes are single system calls that report the count done, and
 * Caching::direct maps to O_DIRECT. copy_file opens both ends the same way, then copies with
 * copy_file_range. If the file system refuses that on the first call, it falls back to a
 * read/write loop through a 1 MiB heap buffer.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"

namespace {

// Every call reaches its file through a descriptor of the directory opened
// without following a link, so a link planted as the directory is refused
// here and never resolved later.
int open_directory(const char* directory) {
    return open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_in(const char* directory, const char* name, int flags) {
    const int dir = open_directory(directory);
    if (dir < 0) {
        return -1;
    }
    // The mode 0666 matters only with O_CREAT and is narrowed by the umask. The returned
    // descriptor stays valid after dir is closed.
    const int fd = openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    close(dir);
    return fd;
}

int caching_flags(Caching caching) {
    return caching == Caching::direct ? O_DIRECT : 0;
}

// Retries on EINTR until every byte is written. A zero-byte write counts as failure, so the loop
// cannot spin forever.
bool write_all(int fd, const unsigned char* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// For file systems without in-kernel copying.
bool copy_through_buffer(int from, int to) {
    constexpr size_t chunk_bytes = 1 << 20;
    auto* chunk = static_cast<unsigned char*>(std::malloc(chunk_bytes));
    if (chunk == nullptr) {
        return false;
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = read(from, chunk, chunk_bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!write_all(to, chunk, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    std::free(chunk);
    return ok;
}

bool copy_contents(int from, int to) {
    for (bool first = true;; first = false) {
        // Null offsets use and advance each descriptor's own file position. The 1 GiB is only a
        // per-call bound, and the loop runs until a call returns 0 at the end of the source.
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // Refused before anything was copied: this file system cannot do it.
        if (first &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // Nothing has moved yet, so the buffer copy starts at both files' beginnings. A
            // refusal after data has moved is returned as an error instead.
            return copy_through_buffer(from, to);
        }
        return false;
    }
}

}  // namespace

bool make_directory(const char* directory) {
    return mkdir(directory, 0777) == 0;
}

bool remove_directory(const char* directory) {
    return rmdir(directory) == 0;
}

bool remove_file(const char* directory, const char* name) {
    const int dir = open_directory(directory);
    if (dir < 0) {
        return false;
    }
    const bool removed = unlinkat(dir, name, 0) == 0;
    close(dir);
    return removed;
}

FileHandle create_file(const char* directory, const char* name, Caching caching) {
    return open_in(directory, name, O_WRONLY | O_CREAT | O_TRUNC | caching_flags(caching));
}

FileHandle open_file(const char* directory, const char* name, Caching caching) {
    return open_in(directory, name, O_RDONLY | caching_flags(caching));
}

void close_file(FileHandle file) {
    close(static_cast<int>(file));
}

bool write_file(FileHandle file, const void* data, size_t bytes, size_t& done) {
    const ssize_t n = write(static_cast<int>(file), data, bytes);
    // A failed call reports 0 done, and errno still holds the reason for last_file_error.
    done = n < 0 ? 0 : static_cast<size_t>(n);
    return n >= 0;
}

bool read_file(FileHandle file, void* data, size_t bytes, size_t& done) {
    const ssize_t n = read(static_cast<int>(file), data, bytes);
    done = n < 0 ? 0 : static_cast<size_t>(n);
    return n >= 0;
}

bool copy_file(const char* directory, const char* from, const char* to) {
    const int source = open_in(directory, from, O_RDONLY);
    if (source < 0) {
        return false;
    }
    // The target is opened without O_DIRECT, so the fallback copy needs no aligned buffer.
    const int target = open_in(directory, to, O_WRONLY | O_CREAT | O_TRUNC);
    if (target < 0) {
        close(source);
        return false;
    }
    bool ok = copy_contents(source, target);
    // close is called first and always, so the target is closed even when copying failed. It can
    // also report a delayed write error, which then fails the whole copy.
    ok = close(target) == 0 && ok;
    close(source);
    return ok;
}

void keep_file_size_limit_nonfatal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGXFSZ ignored, a write beyond RLIMIT_FSIZE fails with EFBIG or comes back short,
    // instead of the default action, which ends the process.
    sigaction(SIGXFSZ, &ignore, nullptr);
}
