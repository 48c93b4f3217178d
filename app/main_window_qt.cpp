/*
 * Builds the fixed-size main dialog from the shared ids and layout macros and records it in
 * main_dialog. The dialog holds a flat default start button wired to start_run, a hint label and a
 * status field that starts hidden. On request, run_main_window clicks the start button from inside
 * the dialog's modal loop.
 */
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/shell_qt.h"

QDialog* main_dialog = nullptr;

QDialog* create_main_window() {
    QDialog* window =
        new_fixed_dialog(nullptr, IDD_MAIN_WINDOW, u"" MAIN_WINDOW_TITLE, MAIN_WINDOW_SIZE);

    auto* start = new QPushButton(window);
    place_item(start, IDC_START_BUTTON, {START_BUTTON_RECT});
    start->setFlat(true);
    start->setDefault(true);
    start->setIcon(QIcon(QPixmap(QStringLiteral(":/bitmap135.bmp"))));
    start->setIconSize(QSize(200, 50));
    // By click or by Enter.
    QObject::connect(start, &QPushButton::clicked, start_run);

    auto* hint = new QLabel(to_qstring(u"" HINT_TEXT), window);
    place_item(hint, IDC_UNNAMED, {HINT_RECT});
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QLineEdit* status = new_value_field(window, IDC_STATUS_LINE, {STATUS_LINE_RECT});

    main_dialog = window;
    // The idle look.
    status->hide();
    start->setEnabled(true);
    return window;
}

void run_main_window(bool press_start) {
    QDialog* window = create_main_window();
    if (press_start) {
        // Pressed once the modal loop runs, that is, once the window is shown.
        QTimer::singleShot(0, window, [window] {
            // The cast relies on the item with the start button's id being the QPushButton made in
            // create_main_window.
            static_cast<QPushButton*>(dialog_item(window, IDC_START_BUTTON))->click();
        });
    }
    window->exec();
}
