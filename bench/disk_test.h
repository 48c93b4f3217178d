// The disk tests: one timed write of a whole file from memory, then one timed
// read of a whole copy of it back into memory, in a test directory below the
// current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/stopwatch.h"
#include "platform/files.h"

inline constexpr char disk_directory[] = "redovidide";
inline constexpr char disk_file_name[] = "test.dat";
inline constexpr char disk_copy_name[] = "test1.dat";
inline constexpr unsigned char disk_write_byte = 0xFA;
inline constexpr unsigned char disk_read_byte = 0xCD;

// What the two tests hold between their steps. A test that fails leaves it,
// and everything on disk, as it stands.
struct DiskTest {
    unsigned char* buffer = nullptr;
    size_t bytes = 0;
    FileHandle file = no_file;
};

// Deletes both files, then the directory; the outcomes are not examined.
void remove_disk_files();

// Each test in two steps, so that a run can watch the timed one alone. Each
// step is false on any failure.
// Removes leftovers, creates the directory and the file, allocates the
// buffer of `bytes` and fills it.
bool prepare_disk_write(DiskTest& disk, size_t bytes);
// Times one write of the whole buffer. The file stays open.
bool timed_disk_write(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms);
// Copies the file untimed, opens the copy and refills the buffer.
bool prepare_disk_read(DiskTest& disk);
// Times one read of the whole size. The copy stays open.
bool timed_disk_read(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms);

// Both steps of each test, one after the other.
bool disk_write_test(Stopwatch& stopwatch, DiskTest& disk, size_t bytes, uint32_t& elapsed_ms);
void close_disk_file(DiskTest& disk);
bool disk_read_test(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms);
// Closes the open file and releases the buffer, where they are held, then
// deletes both files and the directory; also where a run stops between the
// disk tests.
void finish_disk_tests(DiskTest& disk);

// The timed transfers: one request for the whole size, true only when it
// succeeds and reports every byte.
bool write_whole(FileHandle file, const unsigned char* buffer, size_t bytes);
bool read_whole(FileHandle file, unsigned char* buffer, size_t bytes);
