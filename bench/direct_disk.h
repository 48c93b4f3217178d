// The disk past the file cache, when asked for, after the graphics test: a
// timed write of a whole file straight to the device, flushed to it before
// the stop, and a timed read of it back. One aligned transfer is tried first;
// a file system that refuses it, or keeps it in memory all the same, gives no
// figure and the reason instead. The file is the disk test's own, in its
// directory, removed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/disk_test.h"

// What the direct tests found; written by the run thread, read once the run
// has completed. Untouched by a run that did not ask for them.
struct DirectDiskOutcome {
    bool tried;
    bool available;    // the probe went through: both tests were timed
    char reason[200];  // when not, why, mostly in the system's words
};
extern DirectDiskOutcome direct_disk_outcome;

// Removes leftovers, creates the directory, allocates the buffer of `bytes`
// (a whole number of direct_request_bytes, or of pages below that) and tries
// one aligned write and read. False on a failure that ends the run; true
// otherwise, with `outcome` saying whether direct transfers work here. When
// they do not, the file, the buffer and the directory are gone again.
bool probe_direct_disk(DiskTest& disk, size_t bytes, DirectDiskOutcome& outcome);

// Each test in two steps, as the disk tests; each step is false on any
// failure.
// A fresh file, and the buffer filled.
bool prepare_direct_write(DiskTest& disk);
// Times the whole buffer written in requests, then flushed to the device.
// The file stays open.
bool timed_direct_write(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms);
// Opens the file again and refills the buffer.
bool prepare_direct_read(DiskTest& disk);
// Times the whole file read back in requests.
bool timed_direct_read(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms);
// Closes the file, releases the buffer, deletes the file and the directory.
void finish_direct_tests(DiskTest& disk);
