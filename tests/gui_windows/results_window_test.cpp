/*
 * Tests the results dialog, which open_results_window shows from a thread of its own with the main
 * window as owner; the owner stays disabled while it is open. The fixture puts fixed RunResults in
 * place before making the main window and restores the saved ones after destroying it, so the
 * scores shown are known. Opener runs open_results_window on its own std::thread. When Opener is
 * destroyed it posts WM_CLOSE to every dialog the main window owns, then joins, so the thread can
 * return. The tests check the layout, the score texts, and that only the close box closes the
 * dialog.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/window_ops.h"
#include "shell_support.h"

namespace {

using win32::Rect;

// The results window as the run opens it: on a thread of its own, owned by
// the main window. Whatever a test leaves open is closed on the way out.
class Opener {
  public:
    // The thread records its id, then stays in open_results_window until the window closes.
    // returned is set only after that call comes back.
    explicit Opener(HWND main) : main_(main) {
        thread_ = std::thread([this] {
            id = GetCurrentThreadId();
            open_results_window();
            returned = true;
        });
    }
    // The windows are closed before the join, which would otherwise wait on a window that never
    // closes.
    ~Opener() {
        for (HWND window : win32::dialogs_owned_by(main_)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        thread_.join();
    }
    // Atomic because Opener's thread writes these while the test reads them.
    std::atomic<DWORD> id{0};
    std::atomic<bool> returned{false};

  private:
    HWND main_;
    std::thread thread_;
};

class ResultsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = run_results;
        // Fixed values, so the expected score texts are exact.
        run_results = RunResults{30000, 2500, 3000, 9000, 9500, 4000, 3000, 60};
        ui = std::make_unique<win32::UiThread>();
        ASSERT_NE(ui->window(), nullptr);
        main = ui->window();
    }
    void TearDown() override {
        ui.reset();
        run_results = saved;
    }

    RunResults saved{};
    std::unique_ptr<win32::UiThread> ui;
    HWND main = nullptr;
};

TEST_F(ResultsWindow, ShowsTheScoresBesideTheirLabelsCentredOnTheScreen) {
    // Off centre, so that a window centred on its owner would show it.
    SetWindowPos(main, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Opener opener(main);
    const HWND results = win32::wait_for_dialog(main, L"测试结果");
    ASSERT_NE(results, nullptr);

    // The dialog belongs to Opener's thread, not to the window thread.
    EXPECT_EQ(GetWindowThreadProcessId(results, nullptr), opener.id.load());
    // The owner is disabled while the results window is up.
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_EQ(win32::score_texts(results),
              (std::vector<std::wstring>{L"8637.000000", L"8637.600000", L"8639.300000",
                                         L"60000.000000", L"214784.750000"}));

    win32::expect_dialog_frame(results, L"测试结果", {444, 280});

    // The labels' picture takes its own size; each field stands in its
    // label's row.
    HWND item = GetWindow(results, GW_CHILD);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(GetDlgCtrlID(item), IDC_UNNAMED);
    EXPECT_EQ(win32::class_of(item), L"Static");
    EXPECT_EQ(GetWindowLongW(item, GWL_STYLE) & SS_TYPEMASK, SS_BITMAP);
    EXPECT_EQ(win32::item_rect(item), (Rect{0, 0, 257, 279}));
    EXPECT_EQ(win32::bitmap_size(
                  reinterpret_cast<HBITMAP>(SendMessageW(item, STM_GETIMAGE, IMAGE_BITMAP, 0))),
              (win32::Size{257, 279}));
    const LONG field_styles = WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL | ES_READONLY;
    const LONG tops[] = {31, 83, 137, 184, 234};
    // The fields follow the picture in score_fields order, each at x 281 and at the top of its
    // label's row.
    for (size_t i = 0; i < std::size(score_fields); ++i) {
        item = GetWindow(item, GW_HWNDNEXT);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(score_fields[i].id);
        EXPECT_EQ(GetDlgCtrlID(item), score_fields[i].id);
        EXPECT_EQ(win32::class_of(item), L"Edit");
        EXPECT_TRUE(IsWindowVisible(item));
        EXPECT_EQ(win32::item_rect(item), (Rect{281, tops[i], 144, 20}));
        // Only the field styles, WS_BORDER and the low 16 control bits are compared, so a border
        // or any other edit style fails the check.
        EXPECT_EQ(GetWindowLongW(item, GWL_STYLE) & (field_styles | WS_BORDER | 0xFFFF),
                  field_styles);
        EXPECT_EQ(GetWindowLongW(item, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
    }
    // No child follows the last field.
    EXPECT_EQ(GetWindow(item, GW_HWNDNEXT), nullptr);
}

TEST_F(ResultsWindow, OnlyTheCloseBoxClosesIt) {
    Opener opener(main);
    const HWND results = win32::wait_for_dialog(main, L"测试结果");
    ASSERT_NE(results, nullptr);
    const HWND first_field = GetDlgItem(results, IDC_CPU_SCORE);

    GUITHREADINFO threads{};
    threads.cbSize = sizeof threads;
    // The control focused on the opener's thread is a third target for the keys, if there is one.
    GetGUIThreadInfo(opener.id, &threads);
    for (HWND target : {results, first_field, threads.hwndFocus}) {
        if (target != nullptr) {
            win32::post_key(target, VK_RETURN);
            win32::post_key(target, VK_ESCAPE);
        }
    }
    // Commands posted directly, with no key behind them, must be ignored too.
    PostMessageW(results, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(results, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(win32::drain(first_field)) << "the window was closed";
    EXPECT_TRUE(IsWindowVisible(results));
    // The opener thread is still inside open_results_window.
    EXPECT_FALSE(opener.returned);

    // The close box ends the dialog. open_results_window then returns, and the owner is enabled
    // again.
    PostMessageW(results, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(win32::wait_until([&] { return opener.returned.load(); }));
    EXPECT_FALSE(IsWindow(results));
    EXPECT_TRUE(IsWindowEnabled(main));
}

}  // namespace
