#include <QLabel>
#include <QPixmap>

#include "app/app.h"
#include "app/dialogs.h"

QDialog* create_results_window(QWidget* owner) {
    QDialog* window = new_fixed_dialog(owner, 146, u"测试结果", 296, 172);

    // The labels exist only in the picture; like a bitmap static, the
    // control takes the picture's own size.
    auto* labels = new QLabel(window);
    const QPixmap picture(QStringLiteral(":/bitmap141.bmp"));
    place_item(labels, -1, {0, 0, 171, 172});
    labels->setPixmap(picture);
    labels->resize(picture.size());

    const Scores scores = compute_scores(run_results);
    const double values[] = {scores.cpu, scores.memory, scores.disk, scores.display, scores.total};
    const int rows[] = {19, 51, 84, 113, 144};
    for (int i = 0; i < 5; ++i) {
        QLineEdit* field = new_value_field(window, 1005 + i, {187, rows[i], 96, 12});
        char16_t text[score_text_capacity];
        format_score(text, values[i]);
        field->setText(to_qstring(text));
    }
    return window;
}
