/*
 * Runs the buffered disk tests on one DiskTest. The write step creates the directory, the file and
 * the page buffer, then times one whole write. Once the file is closed, the read step copies it
 * untimed and times one whole read of the copy. finish_disk_tests undoes it all, whichever step
 * was reached.
 */
#include "bench/disk_test.h"

#include <cstring>

#include "platform/memory.h"

void remove_disk_files() {
    remove_file(disk_directory, disk_file_name);
    remove_file(disk_directory, disk_copy_name);
    // The directory goes last, after both files it may hold.
    remove_directory(disk_directory);
}

bool write_whole(FileHandle file, const unsigned char* buffer, size_t bytes) {
    size_t written = 0;
    // A short count fails as well as a failed call.
    return write_file(file, buffer, bytes, written) && written == bytes;
}

bool read_whole(FileHandle file, unsigned char* buffer, size_t bytes) {
    size_t read = 0;
    return read_file(file, buffer, bytes, read) && read == bytes;
}

bool prepare_disk_write(DiskTest& disk, size_t bytes) {
    // A write cut short by the file-size limit must reach the check below.
    keep_file_size_limit_nonfatal();
    remove_disk_files();
    if (!make_directory(disk_directory)) {
        return false;
    }
    disk.file = create_file(disk_directory, disk_file_name);
    if (disk.file == no_file) {
        return false;
    }
    disk.buffer = static_cast<unsigned char*>(allocate_pages(bytes));
    if (disk.buffer == nullptr) {
        return false;
    }
    // Set only after the allocation, so finish_disk_tests releases the size that was actually
    // allocated.
    disk.bytes = bytes;
    std::memset(disk.buffer, disk_write_byte, bytes);
    return true;
}

bool timed_disk_write(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    if (!write_whole(disk.file, disk.buffer, disk.bytes)) {
        return false;
    }
    return stopwatch.stop(elapsed_ms);
}

bool disk_write_test(Stopwatch& stopwatch, DiskTest& disk, size_t bytes, uint32_t& elapsed_ms) {
    return prepare_disk_write(disk, bytes) && timed_disk_write(stopwatch, disk, elapsed_ms);
}

void close_disk_file(DiskTest& disk) {
    close_file(disk.file);
    // Reset, so finish_disk_tests does not close the handle a second time.
    disk.file = no_file;
}

bool prepare_disk_read(DiskTest& disk) {
    if (!copy_file(disk_directory, disk_file_name, disk_copy_name)) {
        return false;
    }
    disk.file = open_file(disk_directory, disk_copy_name);
    if (disk.file == no_file) {
        return false;
    }
    // Refilled with another byte, so the timed read has to overwrite it with the written pattern.
    std::memset(disk.buffer, disk_read_byte, disk.bytes);
    return true;
}

bool timed_disk_read(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    if (!read_whole(disk.file, disk.buffer, disk.bytes)) {
        return false;
    }
    return stopwatch.stop(elapsed_ms);
}

bool disk_read_test(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms) {
    return prepare_disk_read(disk) && timed_disk_read(stopwatch, disk, elapsed_ms);
}

void finish_disk_tests(DiskTest& disk) {
    if (disk.file != no_file) {
        close_disk_file(disk);
    }
    if (disk.buffer != nullptr) {
        release_pages(disk.buffer, disk.bytes);
        // Nulled, so a second finish leaves the buffer alone.
        disk.buffer = nullptr;
    }
    remove_disk_files();
}
