// What transfers past the file cache need beside files.h: a request size
// every device accepts, the flush to the device, a look at whether the cache
// kept a file all the same, and the system's words for a refusal.
#pragma once

#include <cstddef>

#include "platform/files.h"

// A whole number of sectors for any sector size up to 1 MiB, and the size of
// the requests the common disk tools time.
inline constexpr size_t direct_request_bytes = size_t{1} << 20;

// Everything written to the file is on the device when it returns true.
bool flush_file(FileHandle file);

// Whether the first page of the file is held in memory now. A file system
// that takes direct transfers into its cache all the same (one that lives in
// memory) answers true; false as well where the system cannot tell.
bool file_start_cached(const char* directory, const char* name);

// The system's own words for the last failed file call, cut to `capacity`
// bytes, terminator included; UTF-8.
void last_file_error(char* text, size_t capacity);
