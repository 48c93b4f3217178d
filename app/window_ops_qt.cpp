// The main-window operations, served on the UI thread. From any other thread
// each is a blocking queued call that returns once the UI thread has run it;
// on the UI thread itself it runs directly, since a blocking call to one's
// own thread never returns.
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <memory>

#include "app/shell_qt.h"
#include "platform/window_ops.h"

namespace {

template <typename Operation>
void serve_on_ui_thread(Operation operation) {
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        operation();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(operation), Qt::BlockingQueuedConnection);
}

QWidget* main_item(int id) {
    return dialog_item(main_dialog, id);
}

QMessageBox::Icon box_icon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::error:
            return QMessageBox::Critical;
        case BoxIcon::warning:
            return QMessageBox::Warning;
        case BoxIcon::information:
            break;
    }
    return QMessageBox::Information;
}

// The operations as the Qt main window serves them.
namespace served {

void set_status_text(const char16_t* text) {
    serve_on_ui_thread(
        [text] { static_cast<QLineEdit*>(main_item(IDC_STATUS_LINE))->setText(to_qstring(text)); });
}

void show_status_line(bool shown) {
    serve_on_ui_thread([shown] { main_item(IDC_STATUS_LINE)->setVisible(shown); });
}

void show_start_button(bool shown) {
    serve_on_ui_thread([shown] { main_item(IDC_START_BUTTON)->setVisible(shown); });
}

void enable_start_button(bool enabled) {
    serve_on_ui_thread([enabled] { main_item(IDC_START_BUTTON)->setEnabled(enabled); });
}

void show_message_box(BoxOwner owner, const char16_t* text, const char16_t* caption, BoxIcon icon) {
    serve_on_ui_thread([=] {
        QMessageBox box(box_icon(icon), to_qstring(caption), to_qstring(text), QMessageBox::Ok,
                        owner == BoxOwner::main_window ? main_dialog : nullptr);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

void close_main_window() {
    serve_on_ui_thread([] { main_dialog->done(0); });
}

void open_results_window() {
    serve_on_ui_thread([] {
        const std::unique_ptr<QDialog> results(create_results_window(main_dialog));
        results->exec();
    });
}

}  // namespace served
}  // namespace

const WindowOps qt_window_ops{
    .set_status_text = served::set_status_text,
    .show_status_line = served::show_status_line,
    .show_start_button = served::show_start_button,
    .enable_start_button = served::enable_start_button,
    .show_message_box = served::show_message_box,
    .close_main_window = served::close_main_window,
    .open_results_window = served::open_results_window,
};
