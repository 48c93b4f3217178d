/*
 * Records each window operation as a WindowEvent in one mutex-guarded list, so tests can compare
 * what the engine showed with an expected sequence. The recording table is put in use when the
 * test program starts and again by reset. Each table entry builds its event with the text, box or
 * event helpers and appends it through record. events and status_texts read copies of the list
 * under the lock. on_results_window stores an action that opening the results window runs on the
 * calling thread.
 */
#include "fake_window_ops.h"

#include <mutex>

namespace {

// Guards recorded and results_action, since operations may arrive from more than one thread at
// once.
std::mutex lock;
std::vector<WindowEvent> recorded;
std::function<void()> results_action;

void record(WindowEvent e) {
    std::lock_guard guard(lock);
    recorded.push_back(std::move(e));
}

// The recording operations. Named apart from the free functions of the
// window operations, which forward to whichever table is in use.
namespace recorded_ops {

void set_status_text(const char16_t* text) {
    record(fake_window::text(text));
}
void show_status_line(bool shown) {
    record(fake_window::event(WindowEvent::status_line_shown, shown));
}
void show_start_button(bool shown) {
    record(fake_window::event(WindowEvent::start_button_shown, shown));
}
void enable_start_button(bool enabled) {
    record(fake_window::event(WindowEvent::start_button_enabled, enabled));
}
void show_message_box(BoxOwner owner, const char16_t* text, const char16_t* caption, BoxIcon icon) {
    record(fake_window::box(owner, text, caption, icon));
}
void close_main_window() {
    record(fake_window::event(WindowEvent::main_window_closed));
}
void open_results_window() {
    record(fake_window::event(WindowEvent::results_window));
    // The action is copied under the lock and run after the lock is released, so the action can
    // itself record or read events without locking the non-recursive mutex a second time.
    std::function<void()> action;
    {
        std::lock_guard guard(lock);
        action = results_action;
    }
    if (action) {
        action();
    }
}

}  // namespace recorded_ops

constexpr WindowOps recording_ops{
    .set_status_text = recorded_ops::set_status_text,
    .show_status_line = recorded_ops::show_status_line,
    .show_start_button = recorded_ops::show_start_button,
    .enable_start_button = recorded_ops::enable_start_button,
    .show_message_box = recorded_ops::show_message_box,
    .close_main_window = recorded_ops::close_main_window,
    .open_results_window = recorded_ops::open_results_window,
};

// A test that links the fake gets it from the start, before any reset.
[[maybe_unused]] const bool installed_at_start = (use_window_ops(recording_ops), true);

}  // namespace

namespace fake_window {

// Puts the recording table back in use first, because a test may have put another table in use
// since start.
void reset() {
    use_window_ops(recording_ops);
    std::lock_guard guard(lock);
    recorded.clear();
    results_action = nullptr;
}

// Returns a copy, so callers can read it while other threads keep recording.
std::vector<WindowEvent> events() {
    std::lock_guard guard(lock);
    return recorded;
}

std::vector<std::u16string> status_texts() {
    std::vector<std::u16string> texts;
    for (const WindowEvent& e : events()) {
        if (e.kind == WindowEvent::status_text) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

void on_results_window(std::function<void()> action) {
    std::lock_guard guard(lock);
    results_action = std::move(action);
}

WindowEvent text(std::u16string t) {
    WindowEvent e{};
    e.kind = WindowEvent::status_text;
    e.text = std::move(t);
    return e;
}

WindowEvent box(BoxOwner owner, std::u16string t, std::u16string caption, BoxIcon icon) {
    WindowEvent e{};
    e.kind = WindowEvent::message_box;
    e.text = std::move(t);
    e.caption = std::move(caption);
    e.owner = owner;
    e.icon = icon;
    return e;
}

WindowEvent event(WindowEvent::Kind kind, bool flag) {
    WindowEvent e{};
    e.kind = kind;
    e.flag = flag;
    return e;
}

// Compare with events() for a run that ended in the failure exit; the close event's flag stays
// false.
std::vector<WindowEvent> run_failure() {
    return {box(BoxOwner::main_window, u"程序错误,无法测试!", u"信息", BoxIcon::error),
            event(WindowEvent::main_window_closed)};
}

}  // namespace fake_window
