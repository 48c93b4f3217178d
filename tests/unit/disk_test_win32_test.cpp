#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "disk_fixture.h"
#include "platform/files_win32.h"

namespace {

using namespace disk_fixture;

DWORD attributes(const wchar_t* path) {
    return GetFileAttributesW(path);
}

bool is_reparse_point(const wchar_t* path) {
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Only what stands for another name is refused: synced, deduplicated and
// compressed files are reparse points too, and the disk tests run among them.
TEST(ReparsePoints, OnlyTagsThatStandForAnotherNameAreLinks) {
    constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    constexpr DWORD reparse_directory = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    const struct {
        const char* what;
        DWORD attributes;
        DWORD tag;
        bool link;
    } cases[] = {
        {"symbolic link", reparse, IO_REPARSE_TAG_SYMLINK, true},
        {"symbolic link to a directory", reparse_directory, IO_REPARSE_TAG_SYMLINK, true},
        {"junction", reparse_directory, IO_REPARSE_TAG_MOUNT_POINT, true},
        {"a surrogate tag of nobody known", reparse, 0x20001234, true},
        {"a tag that could not be read", reparse_directory, 0, true},
        {"synced folder", reparse_directory, IO_REPARSE_TAG_CLOUD_6, false},
        {"synced file's placeholder", reparse, IO_REPARSE_TAG_CLOUD, false},
        {"deduplicated file", reparse, IO_REPARSE_TAG_DEDUP, false},
        {"compressed system file", reparse, IO_REPARSE_TAG_WOF, false},
        {"a tag of nobody known", reparse, 0x00001234, false},
        // The tag means nothing without the attribute.
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, false},
        {"plain directory", FILE_ATTRIBUTE_DIRECTORY, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_elsewhere(c.attributes, c.tag), c.link) << c.what;
    }
}

TEST_F(DiskTests, DirectoryAndBothFilesAreHiddenAndTheOpenFileUnshared) {
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    EXPECT_EQ(attributes(L"redovidide") & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN),
              DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
    EXPECT_NE(attributes(L"redovidide\\test.dat") & FILE_ATTRIBUTE_HIDDEN, 0u);
    // Opened without sharing: nobody else gets in while it is open.
    const HANDLE other = CreateFileW(L"redovidide\\test.dat", GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, DWORD{ERROR_SHARING_VIOLATION});
    if (other != INVALID_HANDLE_VALUE) {
        CloseHandle(other);
    }
    close_disk_file(disk);

    ASSERT_TRUE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_NE(attributes(L"redovidide\\test1.dat") & FILE_ATTRIBUTE_HIDDEN, 0u);
    finish_disk_tests(disk);
    EXPECT_EQ(attributes(L"redovidide"), INVALID_FILE_ATTRIBUTES);
}

// Links, made whichever way this system allows. Wine 8 cannot make a Windows
// link (its CreateSymbolicLinkW makes nothing, and it refuses
// FSCTL_SET_REPARSE_POINT), but it shows the host's symbolic link to a
// directory as a reparse point, so there the host makes one.

bool make_symbolic_link(const wchar_t* link, const wchar_t* target, bool directory) {
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    return CreateSymbolicLinkW(link, target, flags) && is_reparse_point(link);
}

// A junction: an empty directory carrying a mount point to the full target.
bool make_junction(const wchar_t* link, const wchar_t* target) {
    wchar_t full[MAX_PATH];
    if (GetFullPathNameW(target, MAX_PATH, full, nullptr) == 0 ||
        !CreateDirectoryW(link, nullptr)) {
        return false;
    }
    const std::wstring substitute = std::wstring(L"\\??\\") + full;
    const std::wstring print = full;
    struct MountPoint {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset;
        WORD substitute_length;
        WORD print_offset;
        WORD print_length;
        wchar_t paths[2 * MAX_PATH + 8];
    } point{};
    const size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
    const size_t print_bytes = print.size() * sizeof(wchar_t);
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substitute_length = static_cast<WORD>(substitute_bytes);
    point.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
    point.print_length = static_cast<WORD>(print_bytes);
    std::memcpy(point.paths, substitute.c_str(), substitute_bytes + sizeof(wchar_t));
    std::memcpy(point.paths + substitute.size() + 1, print.c_str(), print_bytes + sizeof(wchar_t));
    point.data_length =
        static_cast<WORD>(4 * sizeof(WORD) + substitute_bytes + print_bytes + 2 * sizeof(wchar_t));

    bool made = false;
    const HANDLE directory =
        CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory != INVALID_HANDLE_VALUE) {
        // The header before the data: tag, length and the reserved word.
        const DWORD size = offsetof(MountPoint, substitute_offset) + point.data_length;
        DWORD returned = 0;
        made = DeviceIoControl(directory, FSCTL_SET_REPARSE_POINT, &point, size, nullptr, 0,
                               &returned, nullptr);
        CloseHandle(directory);
    }
    if (!made || !is_reparse_point(link)) {
        RemoveDirectoryW(link);
        return false;
    }
    return true;
}

// Under Wine only: the host path of a Windows path, or "" elsewhere.
std::wstring host_path(const wchar_t* path) {
    using ToHost = char*(CDECL*)(const wchar_t*);
    const auto to_host = reinterpret_cast<ToHost>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    wchar_t full[MAX_PATH];
    if (to_host == nullptr || GetFullPathNameW(path, MAX_PATH, full, nullptr) == 0) {
        return {};
    }
    char* host = to_host(full);
    if (host == nullptr) {
        return {};
    }
    std::wstring wide(host, host + std::strlen(host));
    HeapFree(GetProcessHeap(), 0, host);
    return wide;
}

// Starts one of the host's commands under Wine, by its path on drive Z:, the
// host's root, then waits until `path` is or is not a reparse point: Wine
// gives nothing to wait on for a host process.
bool on_host(const wchar_t* program, std::wstring command, const wchar_t* path, bool link_wanted) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 500 && is_reparse_point(path) != link_wanted; ++i) {
        Sleep(10);
    }
    return is_reparse_point(path) == link_wanted;
}

bool make_host_link(const wchar_t* link, const wchar_t* target) {
    const std::wstring host_link = host_path(link);
    return !host_link.empty() &&
           on_host(L"Z:\\bin\\ln",
                   L"ln -s \"" + std::wstring(target) + L"\" \"" + host_link + L"\"", link, true);
}

// The host's link is no directory to Windows under Wine, and its target is
// not empty: only the host can take it away.
bool remove_host_link(const wchar_t* link) {
    const std::wstring host_link = host_path(link);
    return !host_link.empty() && on_host(L"Z:\\bin\\rm", L"rm \"" + host_link + L"\"", link, false);
}

struct PlantedLink {
    const char* kind;  // nullptr when none could be made
    bool (*remove)(const wchar_t* link);
};

bool remove_windows_link(const wchar_t* link) {
    return RemoveDirectoryW(link);
}

// A link to the directory `target` planted as `link`, whichever way there is.
PlantedLink plant_directory_link(const wchar_t* link, const wchar_t* target) {
    if (make_symbolic_link(link, target, true)) {
        return {"symbolic link", remove_windows_link};
    }
    if (make_junction(link, target)) {
        return {"junction", remove_windows_link};
    }
    if (make_host_link(link, target)) {
        return {"the host's symbolic link under Wine", remove_host_link};
    }
    return {nullptr, nullptr};
}

TEST_F(DiskTests, DirectoryLinkIsNeverFollowed) {
    fs::create_directory("elsewhere");
    put("elsewhere/test.dat", "keep");
    put("elsewhere/test1.dat", "keep");
    const PlantedLink link = plant_directory_link(L"redovidide", L"elsewhere");
    if (link.kind == nullptr) {
        GTEST_SKIP() << "no symbolic link or junction can be made here";
    }
    SCOPED_TRACE(link.kind);

    EXPECT_FALSE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    EXPECT_EQ(scripted_clock::next_reading, 0u) << "nothing was timed";
    EXPECT_TRUE(is_reparse_point(L"redovidide")) << "the link was removed";
    EXPECT_EQ(contents("elsewhere/test.dat"), "keep");
    EXPECT_EQ(contents("elsewhere/test1.dat"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), 2);
    // Gone before the test directory is, which would follow it.
    ASSERT_TRUE(link.remove(L"redovidide"));
}

// Links to files need a Windows symbolic link: Wine shows the host's links to
// files as the files themselves.
TEST_F(DiskTests, FileLinksAreNeverFollowed) {
    put("victim", "keep");
    fs::create_directory("redovidide");
    if (!make_symbolic_link(L"redovidide\\test.dat", L"..\\victim", false)) {
        GTEST_SKIP() << "no symbolic link to a file can be made here";
    }
    ASSERT_TRUE(make_symbolic_link(L"redovidide\\test1.dat", L"..\\victim", false));

    // Leftover links are deleted as links; the new file is a file.
    ASSERT_TRUE(disk_write_test(stopwatch, disk, file_bytes, elapsed));
    close_disk_file(disk);
    EXPECT_EQ(contents("victim"), "keep");
    // A copy planted as a link is refused, and nothing is written through it.
    ASSERT_TRUE(make_symbolic_link(L"redovidide\\test1.dat", L"..\\victim", false));
    EXPECT_FALSE(disk_read_test(stopwatch, disk, elapsed));
    EXPECT_EQ(contents("victim"), "keep");
    DeleteFileW(L"redovidide\\test1.dat");
}

}  // namespace
