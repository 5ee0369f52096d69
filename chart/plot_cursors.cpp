#include "chart/plot_cursors.h"

#include <qcustomplot.h>

namespace kiravo {

namespace {

QCPItemStraightLine* Make_Line(QCustomPlot& plot, const QColor& colour) {
    auto* line = new QCPItemStraightLine(&plot);
    line->setPen(QPen(colour, 1.0, Qt::DashLine));
    line->setVisible(false);
    line->setSelectable(false);
    line->point1->setTypeX(QCPItemPosition::ptPlotCoords);
    line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
    line->point2->setTypeX(QCPItemPosition::ptPlotCoords);
    line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
    return line;
}

}  // namespace

Plot_Cursors::Plot_Cursors(QCustomPlot& plot) : QObject(&plot), plot_(plot) {
    // Orange and magenta read on light and dark backgrounds alike, and apart from the series.
    line_a_ = Make_Line(plot, QColor(230, 120, 0));
    line_b_ = Make_Line(plot, QColor(200, 0, 200));
    text_ = new QCPItemText(&plot);
    text_->setPositionAlignment(Qt::AlignTop | Qt::AlignRight);
    text_->position->setType(QCPItemPosition::ptAxisRectRatio);
    text_->position->setCoords(0.99, 0.02);
    text_->setTextAlignment(Qt::AlignRight);
    text_->setPadding(QMargins(4, 2, 4, 2));
    text_->setVisible(false);
    text_->setSelectable(false);
}

QCPItemStraightLine* Plot_Cursors::Line(Which which) const {
    return which == Which::A ? line_a_ : line_b_;
}

void Plot_Cursors::Place(Which which, double key) {
    QCPItemStraightLine* line = Line(which);
    line->point1->setCoords(key, 0.0);
    line->point2->setCoords(key, 1.0);
    line->setVisible(true);
    (which == Which::A ? a_ : b_) = key;
    emit Changed();
}

void Plot_Cursors::Clear() {
    line_a_->setVisible(false);
    line_b_->setVisible(false);
    a_.reset();
    b_.reset();
    text_->setVisible(false);
    emit Changed();
}

std::optional<double> Plot_Cursors::Key(Which which) const {
    return which == Which::A ? a_ : b_;
}

void Plot_Cursors::Show_Text(const QString& text) {
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    QColor fill = plot_.palette().color(QPalette::Base);
    fill.setAlpha(220);
    text_->setBrush(fill);
    text_->setColor(plot_.palette().color(QPalette::Text));
}

}  // namespace kiravo
