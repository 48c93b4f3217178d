// Helpers for driving the windows on the offscreen platform.
#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "app/shell_qt.h"

namespace gui {

// Serves events until the condition holds; false if it did not within the
// time-out.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// Runs an action once on the first modal window that matches, from a timer,
// so that it also runs inside the nested loop of a modal window that a call
// opened. Arm it before that call.
class ModalWatch {
  public:
    ModalWatch(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action);
    ~ModalWatch();
    bool fired() const { return fired_; }

  private:
    std::unique_ptr<QTimer> timer_;
    bool fired_ = false;
};

bool is_results_window(QWidget* window);
bool is_message_box(QWidget* window);

QLineEdit* field(const QWidget* dialog, int id);
// The texts of fields 1005 to 1009.
QStringList score_fields(const QWidget* results);
// The texts those fields should hold for the given measurements.
QStringList expected_score_fields(const RunResults& results);

// The looks of the main window.
bool main_window_idle();
bool main_window_running();

// A small run on a real detached thread: two CPU workers of a few
// iterations, no pauses, and a graphics thread that only leaves
// next_frame_rate behind. runs_finished counts the runs that returned.
void launch_small_runs();
extern uint32_t next_frame_rate;
extern std::atomic<int> runs_finished;

}  // namespace gui
