// What the two dialogs share: the frame, the layout in dialog units, the
// icon, and the read-only value fields. Private to the shell.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include "app/app.h"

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
