// What the run thread and the graphics thread may do to the main window.
// Each call returns once it has been served. Which main window serves them is
// chosen at run time, once, before any run: the desktop shell's, the terminal's,
// or a recording fake in tests. The engine calls the free functions below,
// which forward to the table in use.
#pragma once

enum class BoxIcon { error, warning, information };
enum class BoxOwner { main_window, none };

struct WindowOps {
    void (*set_status_text)(const char16_t* text);
    void (*show_status_line)(bool shown);
    void (*show_start_button)(bool shown);
    void (*enable_start_button)(bool enabled);
    void (*show_message_box)(BoxOwner owner, const char16_t* text, const char16_t* caption,
                             BoxIcon icon);
    void (*close_main_window)();
    void (*open_results_window)();
};

// Process-wide; set before any run starts and not while one is running.
void use_window_ops(const WindowOps& ops);
// The table in use.
const WindowOps& window_ops();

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
