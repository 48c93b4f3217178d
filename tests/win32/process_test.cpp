/*
 * Starts the shell preview program that sits beside the tests, then finds its visible main window
 * by matching the process id and the exact title. It clicks Start, waits until the status line
 * shows a run's timing, and posts a close-box command. The test then checks that the process ends
 * within 1.5 seconds of that post and exits with code 0. Found carries the process id into the
 * EnumWindows callback and the matching window back out of it.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell_support.h"

namespace {

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK find_main_window(HWND window, LPARAM raw) {
    auto* found = reinterpret_cast<Found*>(raw);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == found->process && IsWindowVisible(window) &&
        win32::text_of(window) == L"澜奇电脑快速评测工具 v1.0") {
        found->window = window;
    }
    // Returning TRUE keeps the enumeration going, so a later matching window replaces an earlier
    // one in found.
    return TRUE;
}

// The whole process: the close box during a run ends it at once, run thread
// and all, with exit code 0.
TEST(Process, CloseBoxDuringARunEndsTheProcessAtOnceWithCode0) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring path = win32::beside_tests(L"quickbench_shell_preview.exe");
    ASSERT_TRUE(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);

    Found found{process.dwProcessId, nullptr};
    EXPECT_TRUE(win32::wait_until([&] {
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&found));
        return found.window != nullptr;
    }));
    if (found.window != nullptr) {
        SendMessageW(GetDlgItem(found.window, IDC_START_BUTTON), BM_CLICK, 0, 0);
        // The CPU test's time shows for two seconds, with the whole run still ahead.
        EXPECT_TRUE(win32::wait_until(
            [&] { return win32::item_text(found.window, IDC_STATUS_LINE).starts_with(L"用时:"); }));
        PostMessageW(found.window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    const ULONGLONG closed_at = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    // Timed from the post, so the rest of the benchmark run must not count toward the bound.
    EXPECT_LT(GetTickCount64() - closed_at, 1500u);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // Ends the child if the wait above timed out, so a failed expectation leaves no process
    // running.
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
}

}  // namespace
