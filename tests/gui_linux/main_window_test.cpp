/*
 * Drives the real main window on the offscreen platform. The fixture installs record_start and
 * never_run as the run launcher, so pressing start records the thread request and runs nothing.
 * TearDown deletes the window, clears main_dialog and restores the real launcher. Tests check the
 * fixed look and layout, the three ways of pressing start, that Escape is ignored, and that the
 * close box ends a modal loop with 0. They also check the error box when the run thread cannot
 * start, and two real small runs through launch_small_runs that end in the results window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include "app/shell_qt.h"
#include "gui_support.h"

namespace {

using gui::field;
using gui::main_window_idle;
using gui::main_window_running;

// File-scope, so they outlive each test, which is why SetUp clears them. The launcher writes them
// when start is pressed.
int starts = 0;
ThreadBody started_body = nullptr;
void* started_argument = nullptr;

// Reports success without starting anything, so the window takes its running look while no run
// ever happens.
bool record_start(ThreadBody body, void* argument) {
    ++starts;
    started_body = body;
    started_argument = argument;
    return true;
}

// The failure is still counted, so a test can show that exactly one start was attempted.
bool refuse_start(ThreadBody, void*) {
    ++starts;
    return false;
}

void never_run(void*) {}
// Only its address matters: it is compared with started_argument to show the launcher's argument
// is passed through unchanged.
int launcher_argument;

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        starts = 0;
        started_body = nullptr;
        started_argument = nullptr;
        // Every test sees a launcher that never runs a benchmark unless the test installs another.
        run_launcher = RunLauncher{record_start, never_run, &launcher_argument};
        window = create_main_window();
        start = qobject_cast<QPushButton*>(dialog_item(window, 1));
        status = field(window, 1005);
    }
    void TearDown() override {
        // The window registers itself as main_dialog, so the pointer is cleared after delete
        // rather than left dangling. The real launcher is put back so later tests start from the
        // program's defaults.
        delete window;
        main_dialog = nullptr;
        run_launcher = RunLauncher{start_detached_thread, run_thread, &run_services};
    }

    // Runs the window modally; the action runs once the loop is going. A
    // loop the action does not end is ended after a while with 99.
    int exec_with(const std::function<void()>& action) {
        // A zero delay queues the action to run once exec has started its loop. Both timers belong
        // to the window, so deleting the window drops any still pending.
        QTimer::singleShot(0, window, action);
        // A stuck loop ends with 99 instead of hanging the test, and 99 cannot match the 0 a close
        // gives.
        QTimer::singleShot(10000, window, [this] { window->done(99); });
        return window->exec();
    }

    QDialog* window = nullptr;
    QPushButton* start = nullptr;
    QLineEdit* status = nullptr;
};

TEST_F(MainWindow, OpensIdleWithItsTitleAndFixedFrame) {
    window->show();
    EXPECT_EQ(window, main_dialog);
    EXPECT_TRUE(main_window_idle());
    EXPECT_EQ(status->text(), QString());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf16(u"澜奇电脑快速评测工具 v1.0"));
    EXPECT_FALSE(window->windowIcon().isNull());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    EXPECT_TRUE(start->isDefault());
    EXPECT_TRUE(start->isFlat());
    EXPECT_TRUE(start->text().isEmpty());
    // The button shows an image only: no text, and an icon sized 200 by 50.
    EXPECT_EQ(start->icon().availableSizes().value(0), QSize(200, 50));
    EXPECT_EQ(qobject_cast<QLabel*>(dialog_item(window, -1))->text(),
              QString::fromUtf16(u"测试时请不要使用电脑......"));
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_FALSE(status->hasFrame());
    EXPECT_EQ(status->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(MainWindow, IsLaidOutFromDialogUnitsAndCentredOnTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The expected rectangles are pixels converted from dialog units at 96 dpi. A screen at any
    // other dpi stops the test rather than comparing against numbers that cannot hold.
    ASSERT_EQ(qRound(screen->logicalDotsPerInchX()), 96);
    ASSERT_EQ(qRound(screen->logicalDotsPerInchY()), 96);
    window->show();
    EXPECT_EQ(window->size(), QSize(243, 80));
    struct Control {
        int id;
        QRect rect;
    };
    const Control controls[] = {
        {1, QRect(29, 8, 192, 49)},
        {-1, QRect(93, 62, 146, 13)},
        {1005, QRect(11, 28, 228, 19)},
    };
    for (const Control& c : controls) {
        EXPECT_EQ(dialog_item(window, c.id)->geometry(), c.rect) << c.id;
    }
    // The frame size, decorations included, is what centred_position is given, so the frame's
    // corner is what must match.
    const QSize frame = window->frameGeometry().size();
    const ScreenPoint at = centred_position(screen->geometry().width(), screen->geometry().height(),
                                            frame.width(), frame.height());
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(at.x, at.y));
}

TEST_F(MainWindow, StartCommandStartsARunAndSwitchesToTheRunningLook) {
    struct Way {
        const char* name;
        std::function<void(QDialog*, QPushButton*)> press;
    };
    const Way ways[] = {
        {"click", [](QDialog*, QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"Enter on the dialog",
         [](QDialog* w, QPushButton*) { QTest::keyClick(w, Qt::Key_Return); }},
        {"Enter on the button",
         [](QDialog*, QPushButton* b) { QTest::keyClick(b, Qt::Key_Enter); }},
    };
    window->show();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        starts = 0;
        // The previous press left the running look, so each way starts again from idle by hand,
        // with starts back at 0.
        dialog_item(window, 1005)->hide();
        start->setEnabled(true);
        start->show();

        way.press(window, start);

        EXPECT_EQ(starts, 1);
        EXPECT_EQ(started_body, never_run);
        EXPECT_EQ(started_argument, &launcher_argument);
        EXPECT_TRUE(main_window_running());
        EXPECT_TRUE(window->isVisible());
    }
    // Hidden and disabled, the button starts nothing more.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(starts, 1);
}

TEST_F(MainWindow, EscapeDoesNothingIdleOrRunning) {
    window->show();
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(start, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(main_window_idle());
    EXPECT_EQ(starts, 0);

    // record_start succeeds, so the click gives the running look before Escape is tried on the
    // window and on the status field.
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(status, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(main_window_running());
}

TEST_F(MainWindow, CloseBoxEndsTheModalLoopIdleOrRunning) {
    // Closing while idle and while running must both yield 0, the close result, not the guard's
    // 99.
    EXPECT_EQ(exec_with([this] { window->close(); }), 0);
    EXPECT_FALSE(window->isVisible());

    EXPECT_EQ(exec_with([this] {
                  QTest::mouseClick(start, Qt::LeftButton);
                  EXPECT_TRUE(main_window_running());
                  window->close();
              }),
              0);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, RunThreadThatCannotBeCreatedShowsTheErrorBoxAndCloses) {
    // Only start_thread changes; the body and argument from SetUp stay.
    run_launcher.start_thread = refuse_start;
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    bool idle_under_the_box = false;
    // Armed before exec, because the box opens inside the nested loop of the click. The action
    // reads everything before clicking OK, which ends the box's loop.
    gui::ModalWatch box(gui::is_message_box, [&](QWidget* w) {
        auto* message = qobject_cast<QMessageBox*>(w);
        text = message->text();
        caption = message->windowTitle();
        icon = message->icon();
        owner = message->parentWidget();
        EXPECT_EQ(message->standardButtons(), QMessageBox::Ok);
        // The window is already back in its idle look while the box is still showing.
        idle_under_the_box = main_window_idle();
        QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
    });

    EXPECT_EQ(exec_with([this] { QTest::mouseClick(start, Qt::LeftButton); }), 0);

    ASSERT_TRUE(box.fired());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(text, QString::fromUtf16(u"程序错误,无法测试!"));
    EXPECT_EQ(caption, QString::fromUtf16(u"信息"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(owner, window);
    EXPECT_TRUE(idle_under_the_box);
    // After OK the window closes itself, which is why exec returned 0.
    EXPECT_FALSE(window->isVisible());
}

// Two whole runs from the button, on real run threads with a small plan.
TEST_F(MainWindow, RunsEndInTheResultsWindowAndTheButtonStartsTheNextRun) {
    // Replaces the fixture's launcher; TearDown restores the real one afterwards. runs_finished is
    // global and is cleared here.
    gui::launch_small_runs();
    gui::runs_finished = 0;
    window->show();

    struct Seen {
        bool fired = false;
        QStringList fields;
        QStringList expected;
        bool modal_over_main_window = false;
        bool main_window_still_running = false;
    };
    auto watch_results = [](Seen& seen) {
        // The watch keeps a reference to seen, so each Seen is declared before its watch and is
        // destroyed after it.
        return std::make_unique<gui::ModalWatch>(gui::is_results_window, [&seen](QWidget* w) {
            seen.fired = true;
            seen.fields = gui::score_fields(w);
            // Computed from run_results at the moment the window shows, so the fields are checked
            // against what this run just measured.
            seen.expected = gui::expected_score_fields(run_results);
            seen.modal_over_main_window = w->isModal() && w->parentWidget() == main_dialog &&
                                          QApplication::activeModalWidget() == w;
            seen.main_window_still_running = main_window_running();
            w->close();
        });
    };

    Seen first;
    // The fake graphics thread copies this rate. Here a rate of 42 is expected to show as display
    // score "42000.000000" and as status "速度:42"; 7 gives "7000.000000".
    gui::next_frame_rate = 42;
    auto first_watch = watch_results(first);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(main_window_running());
    EXPECT_EQ(status->text(), QString());
    // wait_until serves events, so the results window and the run's window calls can run. ASSERT
    // stops the test rather than reading a Seen that was never filled.
    ASSERT_TRUE(gui::wait_until([] { return gui::runs_finished == 1; }));

    ASSERT_TRUE(first.fired);
    EXPECT_EQ(first.fields, first.expected);
    EXPECT_EQ(first.fields.value(3), QStringLiteral("42000.000000"));
    EXPECT_TRUE(first.modal_over_main_window);
    EXPECT_TRUE(first.main_window_still_running);
    EXPECT_TRUE(main_window_idle());
    EXPECT_EQ(status->text(), QString::fromUtf16(u"速度:42"));

    Seen second;
    gui::next_frame_rate = 7;
    auto second_watch = watch_results(second);
    QTest::mouseClick(start, Qt::LeftButton);
    // Nothing clears the status line: the last run's text shows until the
    // new run writes its first label.
    EXPECT_TRUE(main_window_running());
    EXPECT_EQ(status->text(), QString::fromUtf16(u"速度:42"));
    ASSERT_TRUE(gui::wait_until([] { return gui::runs_finished == 2; }));

    ASSERT_TRUE(second.fired);
    EXPECT_EQ(second.fields, second.expected);
    EXPECT_EQ(second.fields.value(3), QStringLiteral("7000.000000"));
    EXPECT_TRUE(main_window_idle());
    EXPECT_EQ(status->text(), QString::fromUtf16(u"速度:7"));
}

}  // namespace
