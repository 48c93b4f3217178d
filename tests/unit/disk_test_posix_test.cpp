#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iterator>

#include "disk_fixture.h"

namespace {

using namespace disk_fixture;

// Symbolic links and a vanished current directory: nothing where a link
// points is touched.
const Leftover leftovers[] = {
    {"test files that are links",
     [] {
         fs::create_directory("elsewhere");
         put("elsewhere/keep", "keep");
         fs::create_directory("redovidide");
         fs::create_symlink("../elsewhere/keep", "redovidide/test.dat");
         fs::create_symlink("../elsewhere/keep", "redovidide/test1.dat");
     },
     true, [] { EXPECT_EQ(contents("elsewhere/keep"), "keep"); }},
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

TEST(PosixDiskLeftovers, LinksAreNeverFollowed) {
    for (const Leftover& leftover : leftovers) {
        check_leftover(leftover);
    }
}

TEST_F(DiskTests, ReadFailsOnACopyPlantedAsALink) {
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    close_disk_file(disk);
    put("victim", "keep");
    fs::create_symlink("../victim", "redovidide/test1.dat");

    EXPECT_FALSE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_TRUE(present("redovidide/test.dat")) << "a failed run cleans nothing up";
    EXPECT_EQ(contents("victim"), "keep");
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
