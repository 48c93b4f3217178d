/*
 * Shared Qt scaffolding for the GUI tests. A global gtest environment creates the single
 * QApplication and routes window operations to the Qt ones before any test runs. Helpers find
 * controls by id, read the score fields and judge the main window's idle or running look.
 * ModalWatch polls for modal windows from a 5 ms timer, so it also fires inside a nested modal
 * loop opened by the call under test. launch_small_runs rewires the global run_launcher so that
 * start runs small_plan on a detached thread, with a fake graphics thread that copies
 * next_frame_rate into the frame-rate result.
 */
#include "gui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QtTest/QTest>

#include "app/shell_qt.h"
#include "small_plan.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    // The counters and strings are static because QApplication keeps references to argc and argv,
    // so they must outlive it.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: a run thread may still be returning at exit.
        new QApplication(argc, argv);
        use_window_ops(qt_window_ops);
    }
};

::testing::Environment* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Used as the processor count, so a run starts two CPU workers whatever the machine has.
unsigned two_processors() {
    return 2;
}

uint32_t left_frame_rate = 0;
// Writes where frame_rate_result points, so the run reports next_frame_rate as the rate it
// measured.
void fake_graphics_thread(void*) {
    left_frame_rate = gui::next_frame_rate;
}

// At file scope because small_run gets a null argument and reads its services from here. It must
// live as long as a detached run may.
RunServices small_services;

void small_run(void*) {
    run_benchmark(small_plan, small_services);
    // Counted only after run_benchmark has returned, so waiting on runs_finished waits for the
    // whole run.
    ++gui::runs_finished;
}

}  // namespace

namespace gui {

uint32_t next_frame_rate = 0;
std::atomic<int> runs_finished{0};

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

ModalWatch::ModalWatch(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action)
    : timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(5);
    // The connection belongs to the timer, and the watch owns the timer, so the captured this
    // cannot outlive the watch.
    QObject::connect(timer_.get(), &QTimer::timeout,
                     [this, matches = std::move(matches), action = std::move(action)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         // A modal that is missing, not yet visible or not matching is skipped,
                         // and the timer keeps polling.
                         if (modal == nullptr || !modal->isVisible() || !matches(modal)) {
                             return;
                         }
                         // Stopped before the action, so an action that spins its own loop, such
                         // as clicking OK, cannot make the watch fire a second time.
                         timer_->stop();
                         fired_ = true;
                         action(modal);
                     });
    timer_->start();
}

ModalWatch::~ModalWatch() = default;

bool is_results_window(QWidget* window) {
    return window->objectName() == QStringLiteral("146");
}
bool is_message_box(QWidget* window) {
    return qobject_cast<QMessageBox*>(window) != nullptr;
}

QLineEdit* field(const QWidget* dialog, int id) {
    // Null when the id names a control that is not a QLineEdit.
    return qobject_cast<QLineEdit*>(dialog_item(dialog, id));
}

QStringList score_fields(const QWidget* results) {
    QStringList texts;
    // The order matters: the list is compared element by element with expected_score_fields.
    for (int id = 1005; id <= 1009; ++id) {
        texts << field(results, id)->text();
    }
    return texts;
}

QStringList expected_score_fields(const RunResults& results) {
    const Scores s = compute_scores(results);
    QStringList texts;
    for (double score : {s.cpu, s.memory, s.disk, s.display, s.total}) {
        // fromUtf16 without a length reads up to the terminator, so format_score must end the text
        // inside the buffer.
        char16_t text[score_text_capacity];
        format_score(text, score);
        texts << QString::fromUtf16(text);
    }
    return texts;
}

bool main_window_idle() {
    QWidget* start = dialog_item(main_dialog, 1);
    // Idle means the start button (1) is shown and enabled and the status line (1005) is hidden.
    // main_window_running checks the opposite on all three.
    return !start->isHidden() && start->isEnabled() && dialog_item(main_dialog, 1005)->isHidden();
}

bool main_window_running() {
    QWidget* start = dialog_item(main_dialog, 1);
    return start->isHidden() && !start->isEnabled() && !dialog_item(main_dialog, 1005)->isHidden();
}

void launch_small_runs() {
    // Starts from the real services, so only the processor count, graphics thread and frame-rate
    // target are replaced. The global run_launcher is overwritten, so the caller's teardown must
    // restore it.
    small_services = os_run_services();
    small_services.processor_count = two_processors;
    small_services.graphics_thread = fake_graphics_thread;
    small_services.frame_rate_result = &left_frame_rate;
    run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
}

}  // namespace gui
