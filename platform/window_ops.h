// What the run thread and the graphics thread may do to the main window.
// The desktop program implements these on the UI thread; each call returns
// once it has been served there. Tests link a recording fake instead.
#pragma once

enum class BoxIcon { error, warning, information };
enum class BoxOwner { main_window, none };

void set_status_text(const char16_t* text);
void show_status_line(bool shown);
void show_start_button(bool shown);
void enable_start_button(bool enabled);

// A modal message box with one OK button; returns when it has been dismissed.
void show_message_box(BoxOwner owner, const char16_t* text, const char16_t* caption, BoxIcon icon);

// Ends the main window's modal loop and with it the program; callable from
// any thread.
void close_main_window();

// Shows the results of the last run in the modal results window, owned by
// the main window; returns when the user has closed it.
void open_results_window();
