// The main-window operations. A call from the run or the graphics thread on
// a window of the UI thread is served by that thread's modal loop and
// returns once served, as Win32 does it; on the UI thread it is direct.
#include "app/shell_win32.h"
#include "platform/window_ops.h"

namespace {

UINT box_icon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::error:
            return MB_ICONERROR;
        case BoxIcon::warning:
            return MB_ICONWARNING;
        case BoxIcon::information:
            break;
    }
    return MB_ICONINFORMATION;
}

void show_item(int id, bool shown) {
    ShowWindow(GetDlgItem(main_window_handle, id), shown ? SW_SHOW : SW_HIDE);
}

// Each of them on the main window, by the call the window's thread serves.
namespace served {

void set_status_text(const char16_t* text) {
    SetDlgItemTextW(main_window_handle, IDC_STATUS_LINE, wide(text));
}

void show_status_line(bool shown) {
    show_item(IDC_STATUS_LINE, shown);
}

void show_start_button(bool shown) {
    show_item(IDC_START_BUTTON, shown);
}

void enable_start_button(bool enabled) {
    EnableWindow(GetDlgItem(main_window_handle, IDC_START_BUTTON), enabled ? TRUE : FALSE);
}

void show_message_box(BoxOwner owner, const char16_t* text, const char16_t* caption, BoxIcon icon) {
    MessageBoxW(owner == BoxOwner::main_window ? main_window_handle : nullptr, wide(text),
                wide(caption), MB_OK | box_icon(icon));
}

void close_main_window() {
    EndDialog(main_window_handle, 0);
}

void open_results_window() {
    // Its modal loop runs on the calling thread, the run thread.
    DialogBoxParamW(application_instance, MAKEINTRESOURCEW(IDD_RESULTS_WINDOW), main_window_handle,
                    results_window_proc, 0);
}

}  // namespace served
}  // namespace

const WindowOps win32_window_ops{
    .set_status_text = served::set_status_text,
    .show_status_line = served::show_status_line,
    .show_start_button = served::show_start_button,
    .enable_start_button = served::enable_start_button,
    .show_message_box = served::show_message_box,
    .close_main_window = served::close_main_window,
    .open_results_window = served::open_results_window,
};
