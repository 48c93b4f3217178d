#include <gtest/gtest.h>

#include <string>

#include "shell_support.h"

namespace {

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

    HWND main = nullptr;
    EXPECT_TRUE(win32::wait_until([&] {
        main = win32::window_of_process(process.dwProcessId, [](HWND window) {
            return win32::text_of(window) == L"澜奇电脑快速评测工具 v1.0";
        });
        return main != nullptr;
    }));
    if (main != nullptr) {
        SendMessageW(GetDlgItem(main, IDC_START_BUTTON), BM_CLICK, 0, 0);
        // The CPU test's time shows for two seconds, with the whole run still ahead.
        EXPECT_TRUE(win32::wait_until(
            [&] { return win32::item_text(main, IDC_STATUS_LINE).starts_with(L"用时:"); }));
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    const ULONGLONG closed_at = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount64() - closed_at, 1500u);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
}

}  // namespace
