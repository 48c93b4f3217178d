/*
 * Checks the results window against fixed measurements: its five score texts, title, icon, missing
 * minimise and maximise buttons, and its pixel layout at 96 dpi. It also checks that Return, Enter
 * and Escape leave it open while the close box ends it. The fixture swaps the global run_results
 * for a known set and restores it after each test, because the window's scores follow from that
 * global.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QtTest/QTest>
#include <memory>

#include "app/shell_qt.h"
#include "gui_support.h"
#include "platform/window_ops.h"

namespace {

class ResultsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = run_results;
        // The five expected texts in the first test follow from these values, so changing any
        // value changes those strings.
        run_results = RunResults{30000, 2500, 3000, 9000, 9500, 4000, 3000, 60};
    }
    void TearDown() override { run_results = saved; }
    RunResults saved{};
};

TEST_F(ResultsWindow, FieldsHoldTheScoresInOrderBesideTheirLabels) {
    // Made with no owner and deleted by the unique_ptr when the test ends.
    const std::unique_ptr<QDialog> window(create_results_window(nullptr));
    EXPECT_EQ(gui::score_fields(window.get()),
              QStringList(
                  {"8637.000000", "8637.600000", "8639.300000", "60000.000000", "214784.750000"}));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf16(u"测试结果"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_FALSE(window->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    ASSERT_EQ(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), 96);
    EXPECT_EQ(window->size(), QSize(444, 280));
    auto* labels = qobject_cast<QLabel*>(dialog_item(window.get(), -1));
    EXPECT_EQ(labels->geometry(), QRect(0, 0, 257, 279));
    EXPECT_EQ(labels->pixmap().size(), QSize(257, 279));
    // Each field's row, as bitmap 141 draws its label there.
    const int tops[] = {31, 83, 137, 184, 234};
    const int heights[] = {19, 19, 19, 19, 20};
    for (int i = 0; i < 5; ++i) {
        QLineEdit* f = gui::field(window.get(), 1005 + i);
        EXPECT_EQ(f->geometry(), QRect(281, tops[i], 144, heights[i])) << 1005 + i;
        EXPECT_TRUE(f->isReadOnly());
        EXPECT_FALSE(f->hasFrame());
        EXPECT_EQ(f->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

// Opened as the run opens it, owned by the main window, here from the UI
// thread itself.
TEST_F(ResultsWindow, EnterAndEscapeLeaveItOpenTheCloseBoxClosesIt) {
    // create_main_window sets main_dialog, which open_results_window uses as the owner. The
    // unique_ptr deletes that window, so main_dialog is cleared at the end.
    const std::unique_ptr<QDialog> owner(create_main_window());
    owner->show();
    QStringList still_open_after;
    QPoint position;
    QSize frame;
    gui::ModalWatch watch(gui::is_results_window, [&](QWidget* w) {
        EXPECT_EQ(w->parentWidget(), owner.get());
        position = w->frameGeometry().topLeft();
        frame = w->frameGeometry().size();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Each key goes to the window and then to its focused child, since either could handle
            // it. A key that closed the window would be missing from still_open_after.
            QTest::keyClick(w, key);
            if (QWidget* focused = w->focusWidget()) {
                QTest::keyClick(focused, key);
            }
            if (w->isVisible()) {
                still_open_after << QKeySequence(key).toString();
            }
        }
        w->close();
    });

    // Runs the modal loop on this thread. The watch fires inside it, and the window's close lets
    // this call return.
    open_results_window();

    ASSERT_TRUE(watch.fired());
    EXPECT_EQ(still_open_after, QStringList({"Return", "Enter", "Esc"}));
    // Centred on the screen, not on its owner.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const ScreenPoint at =
        centred_position(screen.width(), screen.height(), frame.width(), frame.height());
    EXPECT_EQ(position, QPoint(at.x, at.y));
    main_dialog = nullptr;
}

}  // namespace
