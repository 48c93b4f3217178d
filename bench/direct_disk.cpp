/*
 * Runs the direct disk tests. probe_direct_disk allocates the shared buffer and proves that one
 * request can be written, flushed, found uncached and read back with caching bypassed. Only after
 * that do the write test and the read test run, each as an untimed prepare step and a timed step
 * on the one file. The outcome lands in the global direct_disk_outcome.
 */
#include "bench/direct_disk.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "bench/run_context.h"
#include "platform/direct_files.h"
#include "platform/memory.h"
#include "platform/window_ops.h"

DirectDiskOutcome direct_disk_outcome;

namespace {

size_t request_bytes(size_t remaining) {
    return remaining < direct_request_bytes ? remaining : direct_request_bytes;
}

// A whole transfer in requests of direct_request_bytes; true only when every
// request succeeds whole.
template <typename Byte, bool (*transfer)(FileHandle, Byte*, size_t)>
bool in_requests(FileHandle file, Byte* buffer, size_t bytes) {
    // With R for direct_request_bytes and 2.5R bytes, three requests go out, of R, R and 0.5R. A
    // short or failed request stops the loop, and the rest is never sent.
    for (size_t done = 0; done < bytes;) {
        const size_t request = request_bytes(bytes - done);
        if (!transfer(file, buffer + done, request)) {
            return false;
        }
        done += request;
    }
    return true;
}

void refuse(DirectDiskOutcome& outcome, const char* what) {
    char words[128];  // leaves room for what was refused
    last_file_error(words, sizeof words);
    std::snprintf(outcome.reason, sizeof outcome.reason, "%s: %s", what, words);
}

// One request's worth written, flushed and read back past the cache; false
// with the reason in `outcome` where the file system will not.
bool direct_transfer_works(DiskTest& disk, DirectDiskOutcome& outcome) {
    const size_t probe = request_bytes(disk.bytes);
    disk.file = create_file(disk_directory, disk_file_name, Caching::direct);
    if (disk.file == no_file) {
        refuse(outcome, "the file system refused to open a file for direct transfers");
        return false;
    }
    // The flush makes the write reach the device before the cache check below.
    const bool written = write_whole(disk.file, disk.buffer, probe) && flush_file(disk.file);
    if (!written) {
        refuse(outcome, "the file system refused a direct write");
        return false;
    }
    // Closed first, so the cache check sees the file from outside. An early return above leaves
    // the file open for finish_direct_tests to close.
    close_disk_file(disk);
    if (file_start_cached(disk_directory, disk_file_name)) {
        std::snprintf(outcome.reason, sizeof outcome.reason, "%s",
                      "the file system accepted a direct write but kept it in memory (as a file "
                      "system in memory such as tmpfs does), so there is no disk to time");
        return false;
    }
    disk.file = open_file(disk_directory, disk_file_name, Caching::direct);
    if (disk.file == no_file || !read_whole(disk.file, disk.buffer, probe)) {
        refuse(outcome, "the file system refused a direct read");
        return false;
    }
    close_disk_file(disk);
    return true;
}

}  // namespace

bool probe_direct_disk(DiskTest& disk, size_t bytes, DirectDiskOutcome& outcome) {
    // Reset first, so no reason from an earlier run survives; tried marks that the probe was
    // reached.
    outcome = DirectDiskOutcome{};
    outcome.tried = true;
    keep_file_size_limit_nonfatal();
    remove_disk_files();
    if (!make_directory(disk_directory)) {
        return false;
    }
    disk.buffer = static_cast<unsigned char*>(allocate_pages(bytes));
    if (disk.buffer == nullptr) {
        return false;
    }
    // Set only after the allocation, so finish_disk_tests releases exactly what was allocated.
    disk.bytes = bytes;
    outcome.available = direct_transfer_works(disk, outcome);
    if (!outcome.available) {
        // A failed probe is no run failure, so everything the probe made goes here and true still
        // follows.
        finish_direct_tests(disk);
    }
    return true;
}

bool prepare_direct_write(DiskTest& disk) {
    disk.file = create_file(disk_directory, disk_file_name, Caching::direct);
    if (disk.file == no_file) {
        return false;
    }
    std::memset(disk.buffer, disk_write_byte, disk.bytes);
    return true;
}

bool timed_direct_write(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    // The flush is inside the timed span, so the figure includes the data reaching the device, not
    // just leaving the process.
    if (!in_requests<const unsigned char, write_whole>(disk.file, disk.buffer, disk.bytes) ||
        !flush_file(disk.file)) {
        return false;
    }
    return stopwatch.stop(elapsed_ms);
}

bool prepare_direct_read(DiskTest& disk) {
    disk.file = open_file(disk_directory, disk_file_name, Caching::direct);
    if (disk.file == no_file) {
        return false;
    }
    // Filled with a byte other than the one written, so a successful timed read has to replace
    // every byte.
    std::memset(disk.buffer, disk_read_byte, disk.bytes);
    return true;
}

bool timed_direct_read(Stopwatch& stopwatch, DiskTest& disk, uint32_t& elapsed_ms) {
    stopwatch.seeded_start();
    if (!in_requests<unsigned char, read_whole>(disk.file, disk.buffer, disk.bytes)) {
        return false;
    }
    return stopwatch.stop(elapsed_ms);
}

void finish_direct_tests(DiskTest& disk) {
    // Where a probe returned with the file still open, the file is closed here.
    if (disk.file != no_file) {
        close_disk_file(disk);
    }
    finish_disk_tests(disk);
}

bool run_direct_disk_tests(RunContext& run) {
    DiskTest& disk = run.disk;
    uint32_t elapsed_ms = 0;
    // The frame rate stays in view as long as any figure. The test files
    // may exist from here on.
    if (!run.pause()) {
        return false;
    }
    // Set before the probe, so a stop from here on removes whatever test files exist.
    run.disk_started = true;
    run.announce(u"正在进行硬盘直接写测试......");
    if (!probe_direct_disk(disk, run.plan.disk_file_bytes, direct_disk_outcome)) {
        return false;
    }
    // An unusable direct path is no failure: the reason stays in direct_disk_outcome, and the run
    // goes on without these figures.
    if (!direct_disk_outcome.available) {
        set_status_text(u"硬盘不能绕过缓存读写,已跳过硬盘直接读写测试");
        return true;
    }

    if (!prepare_direct_write(disk)) {
        return false;
    }
    run.before_test(TimedTest::disk_write_direct);
    if (!timed_direct_write(run.stopwatch, disk, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::disk_write_direct, elapsed_ms);
    run.show_time(elapsed_ms);
    // Closed before the pause; prepare_direct_read opens this same file again rather than a copy.
    close_disk_file(disk);
    if (!run.pause()) {
        return false;
    }
    run.announce(u"正在进行硬盘直接读测试......");

    if (!prepare_direct_read(disk)) {
        return false;
    }
    run.before_test(TimedTest::disk_read_direct);
    if (!timed_direct_read(run.stopwatch, disk, elapsed_ms)) {
        return false;
    }
    run.after_test(TimedTest::disk_read_direct, elapsed_ms);
    run.show_time(elapsed_ms);
    finish_direct_tests(disk);
    return true;
}
