#include "chart/plot_cursors.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    connect(&plot_, &QCustomPlot::beforeReplot, this, &Plot_Cursors::Place_Text);
}

namespace {

// Fractions of the plot's area where each corner's text is anchored: the top left below the
// capture's name, the bottom ones above a strip of transitions' density.
QPointF Anchor_Of(Qt::Corner corner) {
    switch (corner) {
        case Qt::TopLeftCorner:
            return {0.01, 0.10};
        case Qt::TopRightCorner:
            return {0.99, 0.02};
        case Qt::BottomLeftCorner:
            return {0.01, 0.91};
        case Qt::BottomRightCorner:
            return {0.99, 0.91};
    }
    return {0.99, 0.02};
}

bool Is_Right(Qt::Corner corner) {
    return corner == Qt::TopRightCorner || corner == Qt::BottomRightCorner;
}

bool Is_Bottom(Qt::Corner corner) {
    return corner == Qt::BottomLeftCorner || corner == Qt::BottomRightCorner;
}

}  // namespace

QRect Plot_Cursors::Text_Rect_At(Qt::Corner corner) const {
    const QMargins padding = text_->padding();
    const QSize size = QFontMetrics(text_->font())
                           .boundingRect(QRect(), Qt::AlignRight, text_->text())
                           .size()
                           .grownBy(padding);
    const QRect area = plot_.axisRect()->rect();
    const QPointF anchor = Anchor_Of(corner);
    const int x = area.left() + qRound(anchor.x() * area.width());
    const int y = area.top() + qRound(anchor.y() * area.height());
    return QRect(Is_Right(corner) ? x - size.width() : x, Is_Bottom(corner) ? y - size.height() : y,
                 size.width(), size.height());
}

QRect Plot_Cursors::Text_Rect() const {
    return text_->visible() ? Text_Rect_At(corner_) : QRect();
}

int Plot_Cursors::Hidden_Under(const QRect& box) const {
    int hidden = 0;
    for (int g = 0; g < plot_.graphCount(); ++g) {
        QCPGraph* graph = plot_.graph(g);
        if (!graph->visible() || graph->data()->isEmpty()) continue;
        const QCPAxis* keys = graph->keyAxis();
        const QCPAxis* values = graph->valueAxis();
        double from = keys->pixelToCoord(box.left());
        double to = keys->pixelToCoord(box.right());
        if (from > to) std::swap(from, to);
        double low = values->pixelToCoord(box.bottom());
        double high = values->pixelToCoord(box.top());
        if (low > high) std::swap(low, high);
        // A segment between neighbours crosses the box where its key and value spans meet it.
        auto at = graph->data()->findBegin(from, true);
        const auto end = graph->data()->findEnd(to, true);
        const bool lines = graph->lineStyle() != QCPGraph::lsNone;
        for (auto previous = at; at != end; previous = at, ++at) {
            const double v0 = previous->value;
            const double v1 = at->value;
            if (std::isnan(v1)) continue;
            const bool joined = lines && at != previous && !std::isnan(v0);
            const double lowest = joined ? std::min(v0, v1) : v1;
            const double highest = joined ? std::max(v0, v1) : v1;
            const double first_key = joined ? previous->key : at->key;
            if (at->key >= from && first_key <= to && highest >= low && lowest <= high) ++hidden;
        }
    }
    return hidden;
}

void Plot_Cursors::Place_Text() {
    if (!text_->visible() || plot_.axisRectCount() == 0) return;
    Qt::Corner best = Qt::TopRightCorner;
    int least = Hidden_Under(Text_Rect_At(best));
    for (const Qt::Corner corner :
         {Qt::BottomRightCorner, Qt::BottomLeftCorner, Qt::TopLeftCorner}) {
        if (least == 0) break;
        const int hidden = Hidden_Under(Text_Rect_At(corner));
        if (hidden < least) {
            least = hidden;
            best = corner;
        }
    }
    corner_ = best;
    const QPointF anchor = Anchor_Of(best);
    text_->position->setCoords(anchor.x(), anchor.y());
    text_->setPositionAlignment((Is_Right(best) ? Qt::AlignRight : Qt::AlignLeft) |
                                (Is_Bottom(best) ? Qt::AlignBottom : Qt::AlignTop));
    text_->setTextAlignment(Is_Right(best) ? Qt::AlignRight : Qt::AlignLeft);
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
