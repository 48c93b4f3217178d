// A file system in memory takes a direct write into its cache: the probe
// finds no disk there, says why, and leaves nothing behind.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/direct_disk.h"

namespace {

namespace fs = std::filesystem;

TEST(DirectDiskInMemory, ProbeGivesTheReasonAndTheRunGoesOn) {
    struct statfs shm {};
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    const fs::path previous = fs::current_path();
    const fs::path here = fs::path("/dev/shm") / ("quickbench-" + std::to_string(getpid()));
    fs::create_directory(here);
    fs::current_path(here);

    DiskTest disk;
    DirectDiskOutcome outcome{};
    EXPECT_TRUE(probe_direct_disk(disk, 64 * 1024, outcome));
    EXPECT_TRUE(outcome.tried);
    EXPECT_FALSE(outcome.available);
    const std::string reason = outcome.reason;
    // Older systems refuse the open or the write; newer ones keep it in memory.
    EXPECT_TRUE(reason.find("memory") != std::string::npos ||
                reason.find("refused") != std::string::npos)
        << reason;
    EXPECT_EQ(disk.buffer, nullptr);
    EXPECT_EQ(disk.file, no_file);
    EXPECT_TRUE(fs::is_empty(here)) << "nothing left behind";

    fs::current_path(previous);
    fs::remove_all(here);
}

}  // namespace
