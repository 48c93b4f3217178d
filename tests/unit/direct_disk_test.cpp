// The direct disk tests in a fresh directory of the test's temporary file
// system. Where that file system keeps direct transfers from the disk, the
// probe says so and the timed steps have nothing to time: they are skipped
// with its reason (direct_disk_posix_test.cpp reaches that path on purpose).
#include <gtest/gtest.h>

#include <algorithm>

#include "bench/direct_disk.h"
#include "disk_fixture.h"

namespace {

using namespace disk_fixture;

constexpr size_t request = size_t{1} << 20;

TEST_F(DiskTests, DirectTestsWriteAndReadWholeFilesInRequests) {
    // Less than one request, exactly one, and one with a short last request.
    for (const size_t bytes : {file_bytes, request, request + file_bytes}) {
        SCOPED_TRACE(bytes);
        script_write_and_read();
        DirectDiskOutcome outcome{};
        ASSERT_TRUE(probe_direct_disk(disk, bytes, outcome));
        EXPECT_TRUE(outcome.tried);
        if (!outcome.available) {
            GTEST_SKIP() << "no direct transfers here: " << outcome.reason;
        }
        EXPECT_EQ(scripted_clock::next_reading, 0u) << "the probe is not timed";

        ASSERT_TRUE(prepare_direct_write(disk));
        ASSERT_TRUE(timed_direct_write(stopwatch, disk, elapsed));
        EXPECT_EQ(elapsed, 120u);
        close_disk_file(disk);
        EXPECT_EQ(contents("redovidide/test.dat"), std::string(bytes, '\xFA'));

        ASSERT_TRUE(prepare_direct_read(disk));
        EXPECT_EQ(disk.buffer[bytes - 1], 0xCD) << "refilled before the read";
        ASSERT_TRUE(timed_direct_read(stopwatch, disk, elapsed));
        EXPECT_EQ(elapsed, 45u);
        EXPECT_EQ(std::count(disk.buffer, disk.buffer + bytes, 0xFA), static_cast<long>(bytes));

        finish_direct_tests(disk);
        EXPECT_EQ(disk.buffer, nullptr);
        EXPECT_EQ(disk.file, no_file);
        EXPECT_TRUE(fs::is_empty(temp.path()));
    }
}

// A directory the probe cannot make ends the run, as in the disk tests, with
// nothing timed and nothing of someone else's touched.
TEST_F(DiskTests, DirectProbeFailsWhereTheDirectoryHoldsAnotherFile) {
    fs::create_directory("redovidide");
    put("redovidide/other", "keep");
    DirectDiskOutcome outcome{};
    EXPECT_FALSE(probe_direct_disk(disk, file_bytes, outcome));
    EXPECT_EQ(scripted_clock::next_reading, 0u);
    EXPECT_EQ(contents("redovidide/other"), "keep");
}

}  // namespace
