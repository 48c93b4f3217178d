// What the disk tests share on every system: a fresh current directory, a
// scripted clock, and a look at the files without going through the engine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/disk_test.h"
#include "calendar_record.h"
#include "platform/memory.h"
#include "scripted_clock.h"
#include "temp_directory.h"

namespace disk_fixture {

namespace fs = std::filesystem;

inline constexpr size_t file_bytes = 64 * 1024;
inline const std::string written(file_bytes, '\xFA');

inline std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Whole-file comparison that reports a path, not 64 KiB of bytes. Open files
// cannot be read where they are opened unshared: close them first.
inline bool holds_written(const fs::path& path) {
    return contents(path) == written;
}

inline bool present(const fs::path& path) {
    return fs::symlink_status(path).type() != fs::file_type::not_found;
}

// A failed test leaves its buffer and file to the process; give them back.
inline void release(DiskTest& disk) {
    if (disk.file != no_file) {
        close_disk_file(disk);
    }
    if (disk.buffer != nullptr) {
        release_pages(disk.buffer, disk.bytes);
    }
    disk = DiskTest{};
}

// The readings of a write test lasting 120 ms and a read test lasting 45 ms.
inline void script_write_and_read() {
    scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 0, 0, 120),
                            at(2026, 12, 12, 9, 0, 1, 0), at(2026, 12, 12, 9, 0, 1, 45)});
}

class DiskTests : public ::testing::Test {
  protected:
    void SetUp() override {
        stopwatch.read_clock = scripted_clock::read;
        script_write_and_read();
    }
    void TearDown() override { release(disk); }

    TempDirectory temp;
    Stopwatch stopwatch;
    DiskTest disk;
    uint32_t elapsed = 0;
};

// What an earlier run, or someone else, may have left where the test
// directory goes.
struct Leftover {
    const char* name;
    void (*plant)();
    bool run_proceeds;
    void (*still_there)();  // what must survive, checked afterwards
};

// Each leftover in a fresh directory: the write test removes it and goes on,
// or fails before anything is timed and leaves what is not its own alone.
inline void check_leftover(const Leftover& leftover) {
    SCOPED_TRACE(leftover.name);
    TempDirectory temp;
    Stopwatch stopwatch;
    stopwatch.read_clock = scripted_clock::read;
    script_write_and_read();
    leftover.plant();

    DiskTest disk;
    uint32_t elapsed = 0;
    EXPECT_EQ(disk_write_test(stopwatch, disk, file_bytes, elapsed), leftover.run_proceeds);
    if (!leftover.run_proceeds) {
        EXPECT_EQ(scripted_clock::next_reading, 0u) << "nothing was timed";
        EXPECT_EQ(disk.buffer, nullptr);
    }
    release(disk);
    leftover.still_there();
    if (leftover.run_proceeds) {
        EXPECT_TRUE(holds_written("redovidide/test.dat"));
    }
}

}  // namespace disk_fixture
