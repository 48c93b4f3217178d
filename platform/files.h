// Files in one directory below the current directory, as the disk tests use
// them. No call follows a symbolic link: not the directory, not the file. A
// link in either place makes the call fail, so nothing is created, written or
// deleted where a planted link points.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file; no_file when opening failed.
using FileHandle = intptr_t;
inline constexpr FileHandle no_file = -1;

// With default permissions; false when it cannot be made, an existing entry
// of that name included.
bool make_directory(const char* directory);
// Only an empty directory is removed.
bool remove_directory(const char* directory);
bool remove_file(const char* directory, const char* name);

// How a file is opened: through the system's file cache, or past it straight
// to and from the device. A direct transfer must start in page-aligned memory
// and move a whole number of sectors (direct_files.h).
enum class Caching { cached, direct };

// Creates the file for writing, or empties an existing one.
FileHandle create_file(const char* directory, const char* name, Caching caching = Caching::cached);
// Opens an existing file for reading.
FileHandle open_file(const char* directory, const char* name, Caching caching = Caching::cached);
void close_file(FileHandle file);

// One request for the whole size. False on an error; otherwise `done` holds
// the bytes the system reports, which can be fewer than asked for.
bool write_file(FileHandle file, const void* data, size_t bytes, size_t& done);
bool read_file(FileHandle file, void* data, size_t bytes, size_t& done);

// Copies the whole file, replacing the target.
bool copy_file(const char* directory, const char* from, const char* to);

// A write beyond the process's file-size limit must come back short instead
// of ending the process. Process-wide; harmless to repeat.
void keep_file_size_limit_nonfatal();
