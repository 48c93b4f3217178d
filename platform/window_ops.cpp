/*
 * Holds one process-wide table of window operations and forwards each free function to its entry.
 * The table starts with null entries, so use_window_ops must run before any forwarding call.
 */
#include "platform/window_ops.h"

namespace {

WindowOps current{};

}  // namespace

void use_window_ops(const WindowOps& ops) {
    // Copies the table, so the caller's table need not outlive this call.
    current = ops;
}

const WindowOps& window_ops() {
    return current;
}

void set_status_text(const char16_t* text) {
    current.set_status_text(text);
}
void show_status_line(bool shown) {
    current.show_status_line(shown);
}
void show_start_button(bool shown) {
    current.show_start_button(shown);
}
void enable_start_button(bool enabled) {
    current.enable_start_button(enabled);
}
void show_message_box(BoxOwner owner, const char16_t* text, const char16_t* caption, BoxIcon icon) {
    current.show_message_box(owner, text, caption, icon);
}
void close_main_window() {
    current.close_main_window();
}
void open_results_window() {
    current.open_results_window();
}
