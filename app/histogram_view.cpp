#include "app/histogram_view.h"

#include <algorithm>

#include "chart/plot_palette.h"

namespace kiravo {

Histogram_View::Histogram_View(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("Histogram"));
    bars_ = new QCPBars(xAxis, yAxis);
    bars_->setName(tr("Rates"));
    bars_->setPen(QPen(QColor(30, 90, 170)));
    bars_->setBrush(QColor(70, 130, 210, 170));
    xAxis->setLabel(tr("Scaled rate"));
    yAxis->setLabel(tr("Transitions"));
    empty_note_ = new QCPItemText(this);
    empty_note_->position->setType(QCPItemPosition::ptAxisRectRatio);
    empty_note_->position->setCoords(0.5, 0.5);
    empty_note_->setText(tr("No rates to count yet."));
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Apply_Palette(*this, palette());
}

void Histogram_View::Show(const Rate_Histogram& histogram) {
    shown_ = histogram;
    QVector<double> centres;
    QVector<double> counts;
    double most = 0.0;
    for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
        centres << (histogram.edges[bin] + histogram.edges[bin + 1]) / 2.0;
        counts << static_cast<double>(histogram.counts[bin]);
        most = std::max(most, counts.back());
    }
    bars_->setData(centres, counts, true);
    const bool empty = histogram.counts.empty();
    empty_note_->setVisible(empty);
    if (!empty) {
        const double low = histogram.edges.front();
        const double high = histogram.edges.back();
        const double width = (high - low) / static_cast<double>(histogram.counts.size());
        // Rates all equal: one bar of no width, drawn as a bar of width 1 around them.
        bars_->setWidth(width > 0.0 ? width : 1.0);
        const double margin = width > 0.0 ? width : 1.0;
        xAxis->setRange(low - margin / 2.0, high + margin / 2.0);
        yAxis->setRange(0.0, most * 1.05 + 1.0);
    }
    replot();
}

void Histogram_View::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) Apply_Palette(*this, palette());
    QCustomPlot::changeEvent(event);
}

}  // namespace kiravo
