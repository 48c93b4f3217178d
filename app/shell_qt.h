// The Qt shell: the two dialogs built from their layouts in dialog units,
// the icon and the read-only value fields.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include "app/app.h"
#include "platform/window_ops.h"

// The main window, for the life of the process once created.
extern QDialog* main_dialog;

// The main-window operations served by main_dialog on the UI thread.
extern const WindowOps qt_window_ops;

// Builds the main window in its idle look and stores it in main_dialog.
QDialog* create_main_window();
// Creates the main window and runs it modally until it is closed; with
// press_start the start button is pressed as soon as the window is shown.
void run_main_window(bool press_start);

// Builds the results window for run_results, owned by owner (may be null);
// the caller runs and deletes it.
QDialog* create_results_window(QWidget* owner);

// The control of a dialog with the given id (1, 1005 to 1009, -1), or null.
QWidget* dialog_item(const QWidget* dialog, int id);

// Builds a fixed-size dialog of the given size in dialog units, with a
// caption and close box only, icon 134, and the id of its template. It closes
// only on the close command: Escape does nothing, and it has no buttons of
// its own. Whenever it is shown it centres itself on the screen.
QDialog* new_fixed_dialog(QWidget* owner, int template_id, const char16_t* title, int width_units,
                          int height_units);

// Places a control by its rectangle in dialog units and gives it its id.
void place_item(QWidget* item, int id, DialogRect units);

// A read-only, centred, frameless text field, as the status line and the
// score fields are.
QLineEdit* new_value_field(QWidget* dialog, int id, DialogRect units);

// The primary screen's logical DPI, rounded.
int32_t screen_dpi_x();
int32_t screen_dpi_y();

inline QString to_qstring(const char16_t* text) {
    return QString::fromUtf16(text);
}
