/*
 * Runs the disk write and read tests in a fresh directory under a scripted clock. The write is
 * timed at 120 ms and the read at 45 ms, each leaves a full file of written bytes, and
 * finish_disk_tests then removes the buffer, the file and the directory. Leftovers are planted
 * where redovidide goes: the write test clears them when they are only test files and otherwise
 * fails untimed. A written file cut short makes the read fail.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "disk_fixture.h"

namespace {

using namespace disk_fixture;

TEST_F(DiskTests, SuccessfulTestsLeaveNothingBehind) {
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    EXPECT_EQ(elapsed, 120u);
    close_disk_file(disk);
    EXPECT_TRUE(holds_written("redovidide/test.dat"));

    ASSERT_TRUE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_EQ(elapsed, 45u);
    // Counting 0xFA over the whole buffer shows that every byte came from the file.
    EXPECT_EQ(std::count(disk.buffer, disk.buffer + file_bytes, 0xFA), long{file_bytes})
        << "the read replaced the refill";
    close_disk_file(disk);
    EXPECT_TRUE(holds_written("redovidide/test1.dat"));

    finish_disk_tests(disk);
    EXPECT_EQ(disk.buffer, nullptr);
    EXPECT_EQ(disk.file, no_file);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The first two rows let the run proceed. A foreign file, or a plain file named redovidide, makes
// it fail, and that file must survive.
const Leftover leftovers[] = {
    {"the two test files",
     [] {
         fs::create_directory("redovidide");
         put("redovidide/test.dat", "old");
         put("redovidide/test1.dat", "old");
     },
     true, [] { EXPECT_FALSE(present("redovidide/test1.dat")); }},
    {"an empty directory", [] { fs::create_directory("redovidide"); }, true, [] {}},
    {"another file",
     [] {
         fs::create_directory("redovidide");
         put("redovidide/test.dat", "old");
         put("redovidide/notes.txt", "mine");
     },
     false, [] { EXPECT_EQ(contents("redovidide/notes.txt"), "mine"); }},
    {"a plain file of that name", [] { put("redovidide", "mine"); }, false,
     [] { EXPECT_EQ(contents("redovidide"), "mine"); }},
};

TEST(DiskLeftovers, RemovedWhenOnlyTheTestFilesOtherwiseTheRunFailsUntimed) {
    for (const Leftover& leftover : leftovers) {
        check_leftover(leftover);
    }
}

TEST_F(DiskTests, ReadOfAShortFileFails) {
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    close_disk_file(disk);
    // Half of the bytes are left, so the read cannot fill its buffer.
    fs::resize_file("redovidide/test.dat", file_bytes / 2);

    EXPECT_FALSE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_TRUE(present("redovidide/test.dat")) << "a failed run cleans nothing up";
    EXPECT_EQ(fs::file_size("redovidide/test1.dat"), file_bytes / 2);
}

}  // namespace
