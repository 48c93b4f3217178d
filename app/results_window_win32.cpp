#include "app/shell_win32.h"

namespace {

INT_PTR initialise(HWND window) {
    present_dialog(window);
    const ScoreTexts texts = score_texts(run_results);
    for (size_t i = 0; i < score_count; ++i) {
        SetDlgItemTextW(window, score_fields[i].id, wide(texts.slots[i]));
    }
    return TRUE;
}

// Enter's command is left to the dialog manager, which does not close the
// window: only the close box does.
INT_PTR leave_to_dialog_manager() {
    return FALSE;
}

const DialogHandlers results_window_handlers{initialise, leave_to_dialog_manager};

}  // namespace

INT_PTR CALLBACK results_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM) {
    return serve_dialog_message(results_window_handlers, window, message, w_param);
}
