#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/disk_test.h"
#include "calendar.h"
#include "platform/memory.h"
#include "scripted_clock.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t file_bytes = 64 * 1024;
const std::string written(file_bytes, '\xFA');

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool present(const fs::path& path) {
    return fs::symlink_status(path).type() != fs::file_type::not_found;
}

// A failed test leaves its buffer and file to the process; give them back.
void release(DiskTest& disk) {
    if (disk.file != no_file) {
        close_disk_file(disk);
    }
    if (disk.buffer != nullptr) {
        release_pages(disk.buffer, disk.bytes);
    }
    disk = DiskTest{};
}

class DiskTests : public ::testing::Test {
  protected:
    void SetUp() override {
        stopwatch.read_clock = scripted_clock::read;
        scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 0, 0, 120),
                                at(2026, 12, 12, 9, 0, 1, 0), at(2026, 12, 12, 9, 0, 1, 45)});
    }
    void TearDown() override { release(disk); }

    TempDirectory temp;
    Stopwatch stopwatch;
    DiskTest disk;
    uint32_t elapsed = 0;
};

TEST_F(DiskTests, SuccessfulTestsLeaveNothingBehind) {
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    EXPECT_EQ(elapsed, 120u);
    EXPECT_EQ(contents("redovidide/test.dat"), written);
    close_disk_file(disk);

    ASSERT_TRUE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_EQ(elapsed, 45u);
    EXPECT_EQ(contents("redovidide/test1.dat"), written);
    EXPECT_EQ(std::count(disk.buffer, disk.buffer + file_bytes, 0xFA), long{file_bytes})
        << "the read replaced the refill";

    finish_disk_tests(disk);
    EXPECT_EQ(disk.buffer, nullptr);
    EXPECT_EQ(disk.file, no_file);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// What an earlier run, or someone else, may have left where the test
// directory goes.
struct Leftover {
    const char* name;
    void (*plant)();
    bool run_proceeds;
    void (*still_there)();  // what must survive, checked afterwards
};

const Leftover leftovers[] = {
    {"the two test files",
     [] {
         fs::create_directory("redovidide");
         put("redovidide/test.dat", "old");
         put("redovidide/test1.dat", "old");
     },
     true, [] { EXPECT_FALSE(present("redovidide/test1.dat")); }},
    {"an empty directory", [] { fs::create_directory("redovidide"); }, true, [] {}},
    {"test files that are links",
     [] {
         fs::create_directory("elsewhere");
         put("elsewhere/keep", "keep");
         fs::create_directory("redovidide");
         fs::create_symlink("../elsewhere/keep", "redovidide/test.dat");
         fs::create_symlink("../elsewhere/keep", "redovidide/test1.dat");
     },
     true, [] { EXPECT_EQ(contents("elsewhere/keep"), "keep"); }},
    {"another file",
     [] {
         fs::create_directory("redovidide");
         put("redovidide/test.dat", "old");
         put("redovidide/notes.txt", "mine");
     },
     false, [] { EXPECT_EQ(contents("redovidide/notes.txt"), "mine"); }},
    {"a plain file of that name", [] { put("redovidide", "mine"); }, false,
     [] { EXPECT_EQ(contents("redovidide"), "mine"); }},
    {"a link to a directory holding the test files",
     [] {
         fs::create_directory("elsewhere");
         put("elsewhere/test.dat", "keep");
         put("elsewhere/test1.dat", "keep");
         fs::create_directory_symlink("elsewhere", "redovidide");
     },
     false,
     [] {
         EXPECT_EQ(contents("elsewhere/test.dat"), "keep");
         EXPECT_EQ(contents("elsewhere/test1.dat"), "keep");
         EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), 2);
     }},
    {"a dangling link", [] { fs::create_directory_symlink("missing", "redovidide"); }, false,
     [] { EXPECT_FALSE(present("missing")); }},
    {"a current directory that has been removed",
     [] {
         fs::create_directory("gone");
         fs::current_path("gone");
         fs::remove(fs::current_path());
     },
     false, [] {}},
};

TEST(DiskLeftovers, RemovedWhenOnlyTheTestFilesOtherwiseTheRunFailsUntimed) {
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        TempDirectory temp;
        Stopwatch stopwatch;
        stopwatch.read_clock = scripted_clock::read;
        scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 0, 0, 120)});
        leftover.plant();

        DiskTest disk;
        uint32_t elapsed = 0;
        EXPECT_EQ(disk_write_test(stopwatch, disk, file_bytes, elapsed), leftover.run_proceeds);
        leftover.still_there();
        if (leftover.run_proceeds) {
            EXPECT_EQ(contents("redovidide/test.dat"), written);
        } else {
            EXPECT_EQ(scripted_clock::next_reading, 0u) << "nothing was timed";
            EXPECT_EQ(disk.buffer, nullptr);
        }
        release(disk);
    }
}

TEST_F(DiskTests, ReadFailsOnAPlantedCopyOrAShortFile) {
    struct Case {
        const char* name;
        void (*after_write)();
        void (*still_there)();
    };
    const Case cases[] = {
        {"the copy is a planted link",
         [] {
             put("victim", "keep");
             fs::create_symlink("../victim", "redovidide/test1.dat");
         },
         [] { EXPECT_EQ(contents("victim"), "keep"); }},
        {"the file was cut short", [] { fs::resize_file("redovidide/test.dat", file_bytes / 2); },
         [] { EXPECT_EQ(fs::file_size("redovidide/test1.dat"), file_bytes / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 0), at(2026, 12, 12, 9, 0, 0, 120),
                                at(2026, 12, 12, 9, 0, 1, 0), at(2026, 12, 12, 9, 0, 1, 45)});
        ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
        close_disk_file(disk);
        c.after_write();

        EXPECT_FALSE(disk_read_test(stopwatch, disk, elapsed));
        EXPECT_TRUE(present("redovidide/test.dat")) << "a failed run cleans nothing up";
        c.still_there();

        release(disk);
    }
}

// Runs in a child process: the write meets the file-size limit. Exits with
// 0 when the test failed as it should, 1 when it passed.
[[noreturn]] void write_under_file_size_limit(rlim_t limit, Stopwatch& stopwatch) {
    const rlimit file_size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &file_size);
    DiskTest disk;
    uint32_t elapsed = 0;
    std::_Exit(disk_write_test(stopwatch, disk, file_bytes, elapsed) ? 1 : 0);
}

// The limit's signal must not end the process: the write fails the test and
// the partial file stays.
TEST_F(DiskTests, WriteCutShortByTheFileSizeLimitFailsAndLeavesThePartialFile) {
    for (rlim_t limit : {rlim_t{16 * 1024}, rlim_t{0}}) {
        SCOPED_TRACE(limit);
        EXPECT_EXIT(write_under_file_size_limit(limit, stopwatch), ::testing::ExitedWithCode(0),
                    "");
        EXPECT_EQ(fs::file_size("redovidide/test.dat"), limit);
    }
}

}  // namespace
