#include <QLabel>
#include <QPushButton>

#include "app/app.h"
#include "app/dialogs.h"
#include "platform/window_ops.h"

QDialog* main_dialog = nullptr;
RunServices run_services{};
RunLauncher run_launcher{start_detached_thread, run_thread, &run_services};

namespace {

// The start command, by click or by Enter. Nobody waits for the run thread;
// from here on the run drives the window through the window operations.
void start_run() {
    if (!run_launcher.start_thread(run_launcher.body, run_launcher.argument)) {
        fail_run();  // the run's own failure exit: its box, then the window closes
        return;
    }
    enable_start_button(false);
    show_start_button(false);
    show_status_line(true);
}

}  // namespace

QDialog* create_main_window() {
    QDialog* window = new_fixed_dialog(nullptr, 147, u"澜奇电脑快速评测工具 v1.0", 162, 49);

    auto* start = new QPushButton(window);
    place_item(start, 1, {19, 5, 128, 30});
    start->setFlat(true);
    start->setDefault(true);
    start->setIcon(QIcon(QPixmap(QStringLiteral(":/bitmap135.bmp"))));
    start->setIconSize(QSize(200, 50));
    QObject::connect(start, &QPushButton::clicked, start_run);

    auto* hint = new QLabel(to_qstring(u"测试时请不要使用电脑......"), window);
    place_item(hint, -1, {62, 38, 97, 8});
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QLineEdit* status = new_value_field(window, 1005, {7, 17, 152, 12});

    main_dialog = window;
    // The idle look.
    status->hide();
    start->setEnabled(true);
    return window;
}

void run_main_window() {
    create_main_window()->exec();
}
