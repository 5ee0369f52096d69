#include "chart/source_note.h"

#include <qcustomplot.h>

namespace kiravo {

Source_Note::Source_Note(QCustomPlot& plot) : item_(new QCPItemText(&plot)) {
    item_->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
    item_->position->setType(QCPItemPosition::ptAxisRectRatio);
    item_->position->setCoords(0.01, 0.02);
    item_->setPadding(QMargins(4, 2, 4, 2));
    item_->setSelectable(false);
    item_->setVisible(false);
    item_->setClipToAxisRect(true);
}

void Source_Note::Set(const QString& source, bool from_earlier_run) {
    text_ = source;
    from_earlier_run_ = from_earlier_run;
    item_->setText(source);
    item_->setVisible(!source.isEmpty());
    Apply_Palette(item_->parentPlot()->palette());
}

void Source_Note::Apply_Palette(const QPalette& palette) {
    QColor text = palette.color(QPalette::PlaceholderText);
    if (from_earlier_run_) text = QColor(210, 100, 0);
    item_->setColor(text);
    QFont font = item_->parentPlot()->font();
    font.setBold(from_earlier_run_);
    item_->setFont(font);
}

}  // namespace kiravo
