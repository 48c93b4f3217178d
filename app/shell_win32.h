// The Win32 shell: dialogs 147 and 146 from the resource script, their
// dialog procedures, and the window operations the run serves itself of.
#pragma once

#include <windows.h>

#include "app/app.h"
#include "platform/wide_text_win32.h"
#include "platform/window_ops.h"

// Written on the UI thread before any run can start, only read afterwards.
extern HINSTANCE application_instance;
extern HWND main_window_handle;

// Stores the module instance as application and graphics instance and runs
// the main window modally until it closes; answers 0 whatever the dialog
// call answered. With press_start the start button is pressed as soon as
// the window is shown.
int run_main_window(HINSTANCE instance, bool press_start = false);

// The main-window operations of this shell.
extern const WindowOps win32_window_ops;

INT_PTR CALLBACK main_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
INT_PTR CALLBACK results_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// What both dialogs do first: icon 134 as the big icon, then centred on the
// screen (never on the owner) and shown, keeping the template's size.
void present_dialog(HWND window);

// The message handling both dialogs share: WM_INITDIALOG initialises, the
// close command alone ends the dialog, command id 1 (the default command,
// also Enter's) is answered as given, and every other command, Escape's
// among them, is swallowed. The answer is the dialog procedure's.
struct DialogHandlers {
    INT_PTR (*initialise)(HWND window);
    INT_PTR (*default_command)();
};
INT_PTR serve_dialog_message(const DialogHandlers& handlers, HWND window, UINT message,
                             WPARAM w_param);
