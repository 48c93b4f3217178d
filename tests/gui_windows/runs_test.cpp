/*
 * Drives whole benchmark runs through the real windows and real run threads, with
 * win32::launch_small_runs installing the launcher. It compares every text the status line took
 * with the expected sequence. The fixture saves run_results and afterwards restores both it and
 * the launcher. One test makes two runs at different frame rates and checks the results window and
 * the status line after each. The other makes the run thread fail and checks that one error box
 * appears and that the window then closes.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell_support.h"

namespace {

using win32::item_text;

// What the status line shows in a run: each test announced, then its time.
std::vector<std::wstring> status_line_of(const RunResults& r, const std::wstring& speed) {
    // Milliseconds follow the prefix as a whole number: 2500 gives 用时:2500.
    auto time = [](uint32_t ms) { return L"用时:" + std::to_wstring(ms); };
    // The last entry is the speed text, which is still shown after the run.
    return {L"正在测试CPU性能......",          time(r.cpu_ms),
            L"正在进行内存块写入测试......",   time(r.mem_write_ms),
            L"正在进行内存块读出测试......",   time(r.mem_read_ms),
            L"正在进行内存块随机写测试......", time(r.mem_rand_write_ms),
            L"正在进行内存块随机读测试......", time(r.mem_rand_read_ms),
            L"正在进行硬盘写测试......",       time(r.disk_write_ms),
            L"正在进行硬盘读测试......",       time(r.disk_read_ms),
            L"正在进行独显\\集显测试......",   speed};
}

class Runs : public ::testing::Test {
  protected:
    void SetUp() override { saved = run_results; }
    void TearDown() override {
        win32::restore_launcher();
        run_results = saved;
    }
    RunResults saved{};
};

// Two whole runs from the start button, on real run threads, through the
// real dialogs.
TEST_F(Runs, EndInTheResultsWindowAndTheButtonStartsTheNextRun) {
    win32::launch_small_runs();
    win32::UiThread ui;
    const HWND main = ui.window();
    ASSERT_NE(main, nullptr);

    int finished = 0;
    for (uint32_t frame_rate : {42u, 7u}) {
        SCOPED_TRACE(frame_rate);
        // Set before each click, so each run reports its own rate: 42, then 7.
        win32::next_frame_rate = frame_rate;
        // Records every text the status line takes from this point on.
        const win32::TextRecorder status_texts(GetDlgItem(main, IDC_STATUS_LINE));
        SendMessageW(GetDlgItem(main, IDC_START_BUTTON), BM_CLICK, 0, 0);
        // The run cannot end before its results window is closed.
        EXPECT_TRUE(win32::main_window_running(main));

        // A long wait, because the whole run has to finish before the results window appears.
        const HWND results = win32::wait_for_dialog(main, L"测试结果", 60000);
        ASSERT_NE(results, nullptr);
        const DWORD results_thread = GetWindowThreadProcessId(results, nullptr);
        EXPECT_NE(results_thread, ui.id());
        EXPECT_NE(results_thread, GetCurrentThreadId());
        const std::wstring speed = L"速度:" + std::to_wstring(frame_rate);
        EXPECT_EQ(item_text(main, IDC_STATUS_LINE), speed);
        EXPECT_TRUE(win32::main_window_running(main));
        EXPECT_FALSE(IsWindowEnabled(main));

        const std::vector<std::wstring> fields = win32::score_texts(results);
        EXPECT_EQ(fields, win32::expected_score_texts(run_results));
        // The fourth field is the frame rate times 1000 with six decimals: 42 gives 42000.000000.
        EXPECT_EQ(fields[3], std::to_wstring(frame_rate) + L"000.000000");

        PostMessageW(results, WM_SYSCOMMAND, SC_CLOSE, 0);
        ++finished;
        // runs_finished counts the runs ended so far in the test. Waiting for it to match means
        // the run is over before the next click.
        ASSERT_TRUE(win32::wait_until([&] { return win32::runs_finished == finished; }));
        EXPECT_TRUE(win32::main_window_idle(main));
        EXPECT_TRUE(IsWindowEnabled(main));
        EXPECT_EQ(item_text(main, IDC_STATUS_LINE), speed);
        EXPECT_EQ(status_texts.texts(), status_line_of(run_results, speed));
    }
}

TEST_F(Runs, FailureOnTheRunThreadShowsOneErrorBoxOverTheMainWindowThenItCloses) {
    win32::launch_small_runs(9);  // more processors than the CPU test takes
    win32::UiThread ui;
    const HWND main = ui.window();
    ASSERT_NE(main, nullptr);

    SendMessageW(GetDlgItem(main, IDC_START_BUTTON), BM_CLICK, 0, 0);
    const HWND box = win32::wait_for_dialog(main, L"信息");
    ASSERT_NE(box, nullptr);
    const win32::BoxSeen seen = win32::read_box(box);
    EXPECT_EQ(seen.text, L"程序错误,无法测试!");
    EXPECT_EQ(seen.icon, win32::system_icon(32513));  // the error icon
    // The box is shown on a thread other than the window thread.
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), ui.id());
    // No test began.
    EXPECT_EQ(item_text(main, IDC_STATUS_LINE), L"");
    EXPECT_EQ(ui.wait_ended(0), -1);

    win32::dismiss_box(box);
    EXPECT_EQ(ui.wait_ended(), 0);
    EXPECT_TRUE(win32::wait_until([] { return win32::runs_finished == 1; }));
    EXPECT_TRUE(win32::dialogs_owned_by(nullptr).empty());
}

}  // namespace
