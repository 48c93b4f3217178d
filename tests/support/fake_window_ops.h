// A recording stand-in for the main window: every operation the engine or
// the graphics thread performs on it becomes one event, in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window_ops.h"

struct WindowEvent {
    enum Kind {
        status_text,
        status_line_shown,
        start_button_shown,
        start_button_enabled,
        message_box,
        main_window_closed,
        results_window,
    };
    Kind kind;
    std::u16string text;     // status text, or the box's text
    std::u16string caption;  // the box's caption
    bool flag = false;       // shown or enabled
    BoxOwner owner = BoxOwner::none;
    BoxIcon icon = BoxIcon::error;

    bool operator==(const WindowEvent&) const = default;
};

namespace fake_window {

// Puts the recording operations in use (a test that links the fake has them
// from the start) and forgets all events and the results-window action.
void reset();
std::vector<WindowEvent> events();
std::vector<std::u16string> status_texts();

// Runs while the results window is "open", on the calling thread.
void on_results_window(std::function<void()> action);

WindowEvent text(std::u16string t);
WindowEvent box(BoxOwner owner, std::u16string t, std::u16string caption, BoxIcon icon);
WindowEvent event(WindowEvent::Kind kind, bool flag = false);

// The failure exit as the engine shows it: the error box owned by the main
// window, then the window is closed.
std::vector<WindowEvent> run_failure();

}  // namespace fake_window
