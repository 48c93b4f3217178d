/*
 * Tests the window operations that run code calls: status text, status line and start button
 * visibility, start button enablement, message boxes and closing the main window. Each ControlCase
 * puts the window in the opposite state, runs its operation and checks served. The same table runs
 * from another thread, where a call must block until the UI thread serves it, and on the UI
 * thread, where it must take effect at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/shell_qt.h"
#include "gui_support.h"
#include "platform/window_ops.h"

namespace {

class WindowOps : public ::testing::Test {
  protected:
    void SetUp() override {
        window.reset(create_main_window());
        window->show();
    }
    void TearDown() override {
        window.reset();
        main_dialog = nullptr;
    }
    std::unique_ptr<QDialog> window;
};

// before makes served false first, so a passing check shows that the operation itself made the
// change.
struct ControlCase {
    const char* name;
    void (*operation)();
    // Puts the window in the state the operation changes.
    std::function<void(QDialog*)> before;
    std::function<bool(QDialog*)> served;
};

const ControlCase control_cases[] = {
    {"status text", [] { set_status_text(u"用时:1250"); },
     [](QDialog* w) { gui::field(w, 1005)->clear(); },
     [](QDialog* w) { return gui::field(w, 1005)->text() == QString::fromUtf16(u"用时:1250"); }},
    {"show status line", [] { show_status_line(true); },
     [](QDialog* w) { dialog_item(w, 1005)->hide(); },
     [](QDialog* w) { return !dialog_item(w, 1005)->isHidden(); }},
    {"hide status line", [] { show_status_line(false); },
     [](QDialog* w) { dialog_item(w, 1005)->show(); },
     [](QDialog* w) { return dialog_item(w, 1005)->isHidden(); }},
    {"hide start button", [] { show_start_button(false); },
     [](QDialog* w) { dialog_item(w, 1)->show(); },
     [](QDialog* w) { return dialog_item(w, 1)->isHidden(); }},
    {"show start button", [] { show_start_button(true); },
     [](QDialog* w) { dialog_item(w, 1)->hide(); },
     [](QDialog* w) { return !dialog_item(w, 1)->isHidden(); }},
    {"disable start button", [] { enable_start_button(false); },
     [](QDialog* w) { dialog_item(w, 1)->setEnabled(true); },
     [](QDialog* w) { return !dialog_item(w, 1)->isEnabled(); }},
    {"enable start button", [] { enable_start_button(true); },
     [](QDialog* w) { dialog_item(w, 1)->setEnabled(false); },
     [](QDialog* w) { return dialog_item(w, 1)->isEnabled(); }},
};

TEST_F(WindowOps, FromAnotherThreadEachCallReturnsOnlyOnceServed) {
    for (const ControlCase& c : control_cases) {
        SCOPED_TRACE(c.name);
        c.before(window.get());
        std::atomic<bool> returned{false};
        // The thread captures c and returned by reference, so it is joined before the loop moves
        // on.
        std::thread caller([&] {
            c.operation();
            returned = true;
        });
        // The UI thread serves nothing while it sleeps, so the call must
        // still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned);
        EXPECT_FALSE(c.served(window.get()));
        // Serving events lets the queued call run and the caller return. served is checked only
        // after returned, so the change is visible once the call has returned.
        EXPECT_TRUE(gui::wait_until([&] { return returned.load(); }));
        EXPECT_TRUE(c.served(window.get()));
        caller.join();
    }
}

TEST_F(WindowOps, OnTheUiThreadEachCallRunsAtOnce) {
    for (const ControlCase& c : control_cases) {
        SCOPED_TRACE(c.name);
        c.before(window.get());
        c.operation();
        EXPECT_TRUE(c.served(window.get()));
    }
}

TEST_F(WindowOps, MessageBoxHasItsOwnerIconTextAndCaption) {
    struct Case {
        BoxOwner owner;
        BoxIcon icon;
        QMessageBox::Icon shown;
    };
    const Case cases[] = {
        {BoxOwner::main_window, BoxIcon::error, QMessageBox::Critical},
        {BoxOwner::none, BoxIcon::warning, QMessageBox::Warning},
        {BoxOwner::none, BoxIcon::information, QMessageBox::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        std::atomic<bool> returned{false};
        // Read inside the action: false there shows show_message_box was still blocked while its
        // box was open.
        bool returned_while_open = true;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Starts as the window, so a none case passes only if the box really has no parent.
        QWidget* owner = window.get();
        QString text, caption;
        gui::ModalWatch watch(gui::is_message_box, [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            returned_while_open = returned;
            icon = box->icon();
            owner = box->parentWidget();
            text = box->text();
            caption = box->windowTitle();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        // The box opens from another thread and is shown while wait_until serves events on this
        // one. Clicking OK lets the call return.
        std::thread caller([&] {
            show_message_box(c.owner, u"无法创建OpenGL窗口!", u"错误", c.icon);
            returned = true;
        });
        EXPECT_TRUE(gui::wait_until([&] { return returned.load(); }));
        caller.join();

        ASSERT_TRUE(watch.fired());
        EXPECT_FALSE(returned_while_open);
        EXPECT_EQ(icon, c.shown);
        EXPECT_EQ(owner, c.owner == BoxOwner::main_window ? window.get() : nullptr);
        EXPECT_EQ(text, QString::fromUtf16(u"无法创建OpenGL窗口!"));
        EXPECT_EQ(caption, QString::fromUtf16(u"错误"));
    }
}

TEST_F(WindowOps, ClosingFromAnotherThreadEndsTheMainWindowsLoop) {
    std::thread caller;
    // The thread starts from inside exec's loop, so close_main_window finds the loop running. The
    // thread is joined only after exec has returned.
    QTimer::singleShot(0, window.get(), [&] { caller = std::thread(close_main_window); });
    QTimer::singleShot(10000, window.get(), [&] { window->done(99); });
    EXPECT_EQ(window->exec(), 0);
    caller.join();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
