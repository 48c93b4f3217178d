/*
 * Tests the main dialog on a window thread made by win32::UiThread, with the run launcher replaced
 * so that pressing start only counts the attempt. SetUp resets the shared counters and installs
 * record_start with never_run before the window is made, so every test begins with a fresh idle
 * window whose run body is never called. TearDown ends the window thread before putting the
 * launcher back. The tests cover the template's layout and focus, each way a run starts, the
 * commands that change nothing, the dialog procedures' answers, the close box, and the error box
 * when no run thread can be made.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/window_ops.h"
#include "shell_support.h"

namespace {

using win32::item_rect;
using win32::item_text;
using win32::main_window_idle;
using win32::main_window_running;
using win32::Rect;

// Start attempts since the last reset. It is atomic because record_start runs on the window thread
// while the test reads it.
std::atomic<int> starts{0};
// When set, record_start reports failure, as when the run thread cannot be created.
std::atomic<bool> refuse{false};

// Counts the attempt and reports success unless refuse is set. It never calls the body, so the
// window shows a run as going while nothing runs.
bool record_start(ThreadBody, void*) {
    ++starts;
    return !refuse;
}

void never_run(void*) {}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        starts = 0;
        refuse = false;
        // Installed before the window exists, so no press can reach any other launcher.
        run_launcher = RunLauncher{record_start, never_run, nullptr};
        ui = std::make_unique<win32::UiThread>();
        ASSERT_NE(ui->window(), nullptr);
        window = ui->window();
        start = GetDlgItem(window, IDC_START_BUTTON);
        status = GetDlgItem(window, IDC_STATUS_LINE);
    }
    void TearDown() override {
        // The window thread ends first, so nothing on it can still be using the launcher when it
        // is put back.
        ui.reset();
        win32::restore_launcher();
    }

    std::unique_ptr<win32::UiThread> ui;
    HWND window = nullptr;
    HWND start = nullptr;
    HWND status = nullptr;
};

TEST_F(MainWindow, OpensIdleFromTemplate147CentredOnTheScreen) {
    win32::expect_dialog_frame(window, L"澜奇电脑快速评测工具 v1.0", {243, 80});

    struct Control {
        int id;
        const wchar_t* class_name;
        bool visible;
        Rect rect;
        LONG styles;
        const wchar_t* text;
    };
    const Control controls[] = {
        {IDC_START_BUTTON,
         L"Button",
         true,
         {29, 8, 192, 49},
         WS_TABSTOP | BS_DEFPUSHBUTTON | BS_BITMAP | BS_FLAT,
         L""},
        {IDC_UNNAMED,
         L"Static",
         true,
         {93, 62, 146, 13},
         WS_GROUP | SS_LEFT,
         L"测试时请不要使用电脑......"},
        {IDC_STATUS_LINE,
         L"Edit",
         false,
         {11, 28, 228, 20},
         WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL | ES_READONLY,
         L""},
    };
    // In template order.
    HWND item = GetWindow(window, GW_CHILD);
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(GetDlgCtrlID(item), c.id);
        EXPECT_EQ(win32::class_of(item), c.class_name);
        EXPECT_EQ(IsWindowVisible(item) != FALSE, c.visible);
        EXPECT_TRUE(IsWindowEnabled(item));
        EXPECT_EQ(item_rect(item), c.rect);
        // Only the expected styles, WS_BORDER and the low 16 control-specific bits are compared.
        // WS_BORDER and any unlisted control style must be absent, while window-level bits such as
        // WS_VISIBLE and WS_CHILD are not checked.
        EXPECT_EQ(GetWindowLongW(item, GWL_STYLE) & (c.styles | WS_BORDER | 0xFFFF), c.styles);
        EXPECT_EQ(GetWindowLongW(item, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
        EXPECT_EQ(win32::text_of(item), c.text);
        item = GetWindow(item, GW_HWNDNEXT);
    }
    // No child follows the three.
    EXPECT_EQ(item, nullptr);

    EXPECT_EQ(win32::bitmap_size(
                  reinterpret_cast<HBITMAP>(SendMessageW(start, BM_GETIMAGE, IMAGE_BITMAP, 0))),
              (win32::Size{200, 50}));
    GUITHREADINFO threads{};
    threads.cbSize = sizeof threads;
    // Focus belongs to the window thread, so it is read through that thread's id. The start button
    // must hold it when the window opens.
    ASSERT_TRUE(GetGUIThreadInfo(ui->id(), &threads));
    EXPECT_EQ(threads.hwndFocus, start);
    EXPECT_TRUE(main_window_idle(window));
}

TEST_F(MainWindow, StartCommandStartsARunAndSwitchesToTheRunningLook) {
    struct Way {
        const char* name;
        void (*press)(HWND window, HWND start);
    };
    const Way ways[] = {
        {"click", [](HWND, HWND b) { SendMessageW(b, BM_CLICK, 0, 0); }},
        {"Enter on the button", [](HWND, HWND b) { win32::post_key(b, VK_RETURN); }},
        {"Enter on the dialog", [](HWND w, HWND) { win32::post_key(w, VK_RETURN); }},
        {"command with another notification",
         [](HWND w, HWND b) {
             // BN_DOUBLECLICKED rather than BN_CLICKED: IDOK's command must start a run whatever
             // its notification code.
             PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_DOUBLECLICKED),
                          reinterpret_cast<LPARAM>(b));
         }},
    };
    // Nothing clears the status line: the last run's text stays until the
    // new run writes.
    set_status_text(u"速度:42");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        starts = 0;
        // The previous way left the window running, so each way starts again from the idle look.
        win32::make_idle();

        way.press(window, start);

        EXPECT_TRUE(win32::wait_until([] { return starts == 1; }));
        EXPECT_TRUE(win32::wait_until([&] { return main_window_running(window); }));
        EXPECT_EQ(item_text(window, IDC_STATUS_LINE), L"速度:42");
    }

    // Hidden and disabled, the button starts nothing more; Escape and every
    // other command leave the window as it is, running or idle.
    starts = 0;
    // Round 0 sends everything while a run is going. Round 1 sends it after make_idle, when Enter
    // reaches the enabled default button and starts exactly one run.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "running" : "idle");
        win32::post_key(window, VK_RETURN);
        win32::post_key(window, VK_ESCAPE);
        win32::post_key(status, VK_ESCAPE);
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_STATUS_LINE, EN_SETFOCUS), 0);
        EXPECT_TRUE(win32::drain(status)) << "the window was closed";
        EXPECT_TRUE(IsWindowVisible(window));
        // With a zero wait this gives -1 while the loop is still going, so the window has not
        // ended.
        EXPECT_EQ(ui->wait_ended(0), -1);
        if (round == 0) {
            EXPECT_EQ(starts, 0);
            EXPECT_TRUE(main_window_running(window));
            win32::make_idle();
        } else {
            EXPECT_EQ(starts, 1);  // Enter, now that the button is enabled
        }
    }
}

// Both procedures' answers, for the dialog manager's default handling.
TEST_F(MainWindow, DialogProceduresAnswerTheDialogManager) {
    struct Case {
        DLGPROC procedure;
        UINT message;
        WPARAM w_param;
        INT_PTR answer;
    };
    const Case cases[] = {
        // Once the run thread exists.
        {main_window_proc, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), FALSE},
        {main_window_proc, WM_COMMAND, IDCANCEL, TRUE},
        {main_window_proc, WM_COMMAND, MAKEWPARAM(IDC_STATUS_LINE, EN_CHANGE), TRUE},
        {main_window_proc, WM_USER, 0, FALSE},
        // Enter's command is left to the dialog manager.
        {results_window_proc, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), FALSE},
        {results_window_proc, WM_COMMAND, IDCANCEL, TRUE},
        {results_window_proc, WM_COMMAND, MAKEWPARAM(IDC_TOTAL_SCORE, EN_SETFOCUS), TRUE},
        {results_window_proc, WM_USER, 0, FALSE},
    };
    // FALSE leaves the message to the dialog manager's default handling, and TRUE marks it as
    // handled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w_param);
        // The results window's procedure gets no window: none of these
        // messages needs one.
        const HWND target = c.procedure == main_window_proc ? window : nullptr;
        EXPECT_EQ(c.procedure(target, c.message, c.w_param, 0), c.answer);
    }
}

TEST_F(MainWindow, CloseBoxEndsTheLoopIdleOrRunningWithoutWaitingForTheRun) {
    // Idle first: the close box ends the loop with 0.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ui->wait_ended(), 0);

    // A run that never ends by itself.
    static HANDLE run_may_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(run_may_end);
    // A real detached thread whose body blocks on the event, so the run stays going until the test
    // releases it.
    run_launcher = RunLauncher{start_detached_thread,
                               [](void*) { WaitForSingleObject(run_may_end, INFINITE); }, nullptr};
    // A second window thread, because the fixture's loop has already ended.
    win32::UiThread second;
    ASSERT_NE(second.window(), nullptr);
    SendMessageW(GetDlgItem(second.window(), IDC_START_BUTTON), BM_CLICK, 0, 0);
    ASSERT_TRUE(main_window_running(second.window()));
    PostMessageW(second.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // This returns while the run thread is still blocked: closing does not wait for the run.
    EXPECT_EQ(second.wait_ended(), 0);
    // Released only afterwards, so the detached thread can end.
    SetEvent(run_may_end);
}

TEST_F(MainWindow, RunThreadThatCannotBeCreatedShowsTheErrorBoxThenCloses) {
    refuse = true;
    // Posted, so the test goes on while the window handles the click.
    PostMessageW(start, BM_CLICK, 0, 0);

    const HWND box = win32::wait_for_dialog(window, L"信息");
    ASSERT_NE(box, nullptr);
    const win32::BoxSeen seen = win32::read_box(box);
    EXPECT_EQ(seen.text, L"程序错误,无法测试!");
    EXPECT_EQ(seen.icon, win32::system_icon(32513));  // the error icon
    EXPECT_EQ(starts, 1);
    // Idle under the box, which keeps its owner from taking input.
    EXPECT_TRUE(main_window_idle(window));
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_EQ(ui->wait_ended(0), -1);

    win32::dismiss_box(box);
    // Dismissing the box closes the main window, which ends the loop with 0.
    EXPECT_EQ(ui->wait_ended(), 0);
    EXPECT_FALSE(IsWindow(box));
}

}  // namespace
