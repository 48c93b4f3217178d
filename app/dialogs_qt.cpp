#include "app/shell_qt.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>

namespace {

// Escape is swallowed; the close command still ends the dialog, through
// QDialog's own close handling.
class FixedDialog final : public QDialog {
  public:
    using QDialog::QDialog;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        // Centred on the screen, never on the owner, frame included.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QSize window = frameGeometry().size();
        const ScreenPoint at =
            centred_position(screen.width(), screen.height(), window.width(), window.height());
        move(at.x, at.y);
    }
};

}  // namespace

// The pictures are compiled into a static library; its resources are
// registered by hand (outside any namespace, as the macro requires).
static bool register_pictures() {
    Q_INIT_RESOURCE(quickbench);
    return true;
}

int32_t screen_dpi_x() {
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
}
int32_t screen_dpi_y() {
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
}

QDialog* new_fixed_dialog(QWidget* owner, int template_id, const char16_t* title, int width_units,
                          int height_units) {
    static const bool pictures_registered = register_pictures();
    (void)pictures_registered;
    auto* dialog = new FixedDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint |
                                              Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(QString::number(template_id));
    dialog->setWindowTitle(to_qstring(title));
    dialog->setWindowIcon(QIcon(QStringLiteral(":/icon134.png")));
    dialog->setFixedSize(dialog_x_to_pixels(width_units, screen_dpi_x()),
                         dialog_y_to_pixels(height_units, screen_dpi_y()));
    return dialog;
}

void place_item(QWidget* item, int id, DialogRect units) {
    item->setObjectName(QString::number(id));
    const DialogRect px = dialog_rect_to_pixels(units, screen_dpi_x(), screen_dpi_y());
    item->setGeometry(px.x, px.y, px.width, px.height);
}

QLineEdit* new_value_field(QWidget* dialog, int id, DialogRect units) {
    auto* field = new QLineEdit(dialog);
    place_item(field, id, units);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    // A read-only field shows the dialog's own face, as the window has no
    // text to edit.
    QPalette palette = field->palette();
    palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    field->setPalette(palette);
    return field;
}

QWidget* dialog_item(const QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}
