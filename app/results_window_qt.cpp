/*
 * Builds the results dialog. The score labels come from a picture, and each score's text from
 * score_texts fills a field placed by the rect at the same index, with the id taken from
 * score_fields.
 */
#include <QLabel>
#include <QPixmap>

#include "app/shell_qt.h"

QDialog* create_results_window(QWidget* owner) {
    QDialog* window =
        new_fixed_dialog(owner, IDD_RESULTS_WINDOW, u"" RESULTS_WINDOW_TITLE, RESULTS_WINDOW_SIZE);

    // The labels exist only in the picture; like a bitmap static, the
    // control takes the picture's own size.
    auto* labels = new QLabel(window);
    const QPixmap picture(QStringLiteral(":/bitmap141.bmp"));
    place_item(labels, IDC_UNNAMED, {SCORE_LABELS_RECT});
    labels->setPixmap(picture);
    labels->resize(picture.size());

    const ScoreTexts texts = score_texts(run_results);
    // These rects follow the order of texts.slots and score_fields, so index i names the same
    // score in all three.
    const DialogRect rects[score_count] = {{CPU_SCORE_RECT},
                                {MEMORY_SCORE_RECT},
                                {DISK_SCORE_RECT},
                                {DISPLAY_SCORE_RECT},
                                {TOTAL_SCORE_RECT}};
    for (size_t i = 0; i < score_count; ++i) {
        QLineEdit* field = new_value_field(window, score_fields[i].id, rects[i]);
        field->setText(to_qstring(texts.slots[i]));
    }
    return window;
}
