#include "app/shell_win32.h"
#include "platform/window_ops.h"

HWND main_window_handle = nullptr;

namespace {

bool press_start_when_shown = false;

}  // namespace

int run_main_window(HINSTANCE instance, bool press_start) {
    press_start_when_shown = press_start;
    application_instance = instance;
    // If the window cannot be made the program ends as quietly as when it
    // is closed.
    DialogBoxParamW(application_instance, MAKEINTRESOURCEW(IDD_MAIN_WINDOW), nullptr,
                    main_window_proc, 0);
    return 0;
}

namespace {

INT_PTR initialise(HWND window) {
    main_window_handle = window;
    present_dialog(window);
    // The idle look.
    show_status_line(false);
    enable_start_button(true);
    const HBITMAP face = LoadBitmapW(application_instance, MAKEINTRESOURCEW(IDB_START_FACE));
    SendDlgItemMessageW(window, IDC_START_BUTTON, BM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(face));
    if (press_start_when_shown) {
        // Served by the modal loop, once the window is shown.
        press_start_when_shown = false;
        PostMessageW(window, WM_COMMAND, IDC_START_BUTTON, 0);
    }
    // The dialog manager then gives the focus to the start button.
    return TRUE;
}

// The start button's command, by click or by Enter while it is enabled.
INT_PTR start_command() {
    return start_run() ? FALSE : TRUE;
}

const DialogHandlers main_window_handlers{initialise, start_command};

}  // namespace

INT_PTR CALLBACK main_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM) {
    return serve_dialog_message(main_window_handlers, window, message, w_param);
}
