/*
 * Gives each dialog the program icon, centres it on the screen and shows it, and serves its
 * messages. Setup goes to the handlers, the close box ends the dialog with 0, and IDOK runs the
 * default command.
 */
#include "app/shell_win32.h"

// present_dialog loads the icon from this module handle, so it is set before any dialog is shown.
HINSTANCE application_instance = nullptr;

void present_dialog(HWND window) {
    const HICON icon = LoadIconW(application_instance, MAKEINTRESOURCEW(IDI_PROGRAM_ICON));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    RECT frame;
    GetWindowRect(window, &frame);
    const ScreenPoint at =
        centred_position(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                         frame.right - frame.left, frame.bottom - frame.top);
    // SWP_NOSIZE keeps the size the template gave, and only the centred position and showing
    // apply.
    SetWindowPos(window, HWND_TOP, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
}

INT_PTR serve_dialog_message(const DialogHandlers& handlers, HWND window, UINT message,
                             WPARAM w_param) {
    switch (message) {
        case WM_INITDIALOG:
            return handlers.initialise(window);
        case WM_CLOSE:
            EndDialog(window, 0);
            return TRUE;
        case WM_COMMAND:
            // By id alone: the notification code is not looked at.
            return LOWORD(w_param) == IDOK ? handlers.default_command() : TRUE;
        default:
            return FALSE;
    }
}
