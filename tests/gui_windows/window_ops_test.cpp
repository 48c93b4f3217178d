/*
 * Tests that the shell's window operations, called from threads other than the main window's, take
 * effect by the time they return. They also check that a message box shows its owner, icon, text
 * and caption and blocks its caller until dismissed, and that closing from another thread ends the
 * window's loop. The fixture gives each test a fresh main window on its own UI thread, fails setup
 * if the window never appears, and closes the window on teardown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/window_ops.h"
#include "shell_support.h"

namespace {

class WindowOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ui = std::make_unique<win32::UiThread>();
        ASSERT_NE(ui->window(), nullptr);
        main = ui->window();
    }
    void TearDown() override { ui.reset(); }

    std::unique_ptr<win32::UiThread> ui;
    HWND main = nullptr;
};

// before sets the opposite state straight through Win32 from the test thread, so served starts
// false and only the operation can make it true.
struct ControlCase {
    const char* name;
    void (*operation)();
    // Puts the window in the state the operation changes.
    void (*before)(HWND main);
    bool (*served)(HWND main);
};

HWND status_line(HWND main) {
    return GetDlgItem(main, IDC_STATUS_LINE);
}
HWND start_button(HWND main) {
    return GetDlgItem(main, IDC_START_BUTTON);
}

const ControlCase control_cases[] = {
    {"status text", [] { set_status_text(u"用时:1250"); },
     [](HWND m) { SetWindowTextW(status_line(m), L""); },
     [](HWND m) { return win32::item_text(m, IDC_STATUS_LINE) == L"用时:1250"; }},
    {"show status line", [] { show_status_line(true); },
     [](HWND m) { ShowWindow(status_line(m), SW_HIDE); },
     [](HWND m) { return IsWindowVisible(status_line(m)) != FALSE; }},
    {"hide status line", [] { show_status_line(false); },
     [](HWND m) { ShowWindow(status_line(m), SW_SHOW); },
     [](HWND m) { return IsWindowVisible(status_line(m)) == FALSE; }},
    {"hide start button", [] { show_start_button(false); },
     [](HWND m) { ShowWindow(start_button(m), SW_SHOW); },
     [](HWND m) { return IsWindowVisible(start_button(m)) == FALSE; }},
    {"show start button", [] { show_start_button(true); },
     [](HWND m) { ShowWindow(start_button(m), SW_HIDE); },
     [](HWND m) { return IsWindowVisible(start_button(m)) != FALSE; }},
    {"disable start button", [] { enable_start_button(false); },
     [](HWND m) { EnableWindow(start_button(m), TRUE); },
     [](HWND m) { return IsWindowEnabled(start_button(m)) == FALSE; }},
    {"enable start button", [] { enable_start_button(true); },
     [](HWND m) { EnableWindow(start_button(m), FALSE); },
     [](HWND m) { return IsWindowEnabled(start_button(m)) != FALSE; }},
};

// join returns only once the operation has returned, so checking served straight after shows the
// change was made before the call returned, not just queued.
TEST_F(WindowOps, FromAnotherThreadEachCallIsServedWhenItReturns) {
    for (const ControlCase& c : control_cases) {
        SCOPED_TRACE(c.name);
        c.before(main);
        ASSERT_FALSE(c.served(main));
        std::thread caller(c.operation);
        caller.join();
        EXPECT_TRUE(c.served(main));
    }
}

TEST_F(WindowOps, MessageBoxHasItsOwnerIconTextAndCaptionAndWaitsForTheUser) {
    struct Case {
        BoxOwner owner;
        BoxIcon icon;
        int system_icon;
    };
    // Owned and ownerless boxes are both covered; for BoxOwner::none the search looks for dialogs
    // whose owner is null.
    const Case cases[] = {
        {BoxOwner::main_window, BoxIcon::error, 32513},
        {BoxOwner::none, BoxIcon::warning, 32515},
        {BoxOwner::none, BoxIcon::information, 32516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            show_message_box(c.owner, u"无法创建OpenGL窗口!", u"错误", c.icon);
            returned = true;
        });
        const HWND box =
            win32::wait_for_dialog(c.owner == BoxOwner::main_window ? main : nullptr, L"错误");
        // While the box is up, returned must still be false, which shows show_message_box blocks;
        // it turns true only after dismiss_box presses OK.
        if (box != nullptr) {
            const win32::BoxSeen seen = win32::read_box(box);
            EXPECT_EQ(seen.text, L"无法创建OpenGL窗口!");
            EXPECT_EQ(seen.icon, win32::system_icon(c.system_icon));
            EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
            EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
            EXPECT_FALSE(returned);
            win32::dismiss_box(box);
        }
        EXPECT_NE(box, nullptr);
        EXPECT_TRUE(win32::wait_until([&] { return returned.load(); }));
        caller.join();
    }
}

TEST_F(WindowOps, ClosingFromAnotherThreadEndsTheMainWindowsLoop) {
    // The temporary thread is joined at once, so the close request has been made before the UI
    // thread's exit code is read.
    std::thread(close_main_window).join();
    // 0 is run_main_window's result after this close, read back through the UI thread's exit code;
    // IsWindow false shows the window was destroyed, not just hidden.
    EXPECT_EQ(ui->wait_ended(), 0);
    EXPECT_FALSE(IsWindow(main));
}

}  // namespace
