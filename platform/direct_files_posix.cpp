/*
 * POSIX versions of the direct-transfer helpers: flushing through fdatasync, a residency probe
 * through mmap and mincore, and error text through strerror.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/direct_files.h"

bool flush_file(FileHandle file) {
    int result = 0;
    // A call interrupted by a signal is retried. Any other failure returns false and leaves errno
    // for last_file_error.
    do {
        result = fdatasync(static_cast<int>(file));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool file_start_cached(const char* directory, const char* name) {
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The directory descriptor only resolves name, so it is closed at once.
    close(dir);
    if (fd < 0) {
        return false;
    }
    // Mapping reads nothing; mincore only asks which pages are resident.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping keeps its own reference to the file, so the descriptor can go before mincore.
    close(fd);
    if (mapped == MAP_FAILED) {
        return false;
    }
    unsigned char resident = 0;
    // Bit 0 of the byte for the single page tells residency. A mincore error counts as not cached.
    const bool cached = mincore(mapped, page, &resident) == 0 && (resident & 1) != 0;
    munmap(mapped, page);
    return cached;
}

void last_file_error(char* text, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    std::snprintf(text, capacity, "%s", std::strerror(errno));
}
