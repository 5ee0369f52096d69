#include "chart/rate_chart.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace kiravo {

namespace {

QFont Chart_Font() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    return font;
}

}  // namespace

Rate_Chart::Rate_Chart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("MSChart1"));
    setToolTip(QStringLiteral("RPM vs TIME"));
    setFocusPolicy(Qt::StrongFocus);
    setFont(Chart_Font());
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setLabelFont(Chart_Font());
        axis->setTickLabelFont(Chart_Font());
    }
    xAxis->setLabel(QStringLiteral("Transition"));
    yAxis->setLabel(QStringLiteral("Scaled rate"));
    legend->setVisible(false);
    graph_ = addGraph();
    graph_->setLineStyle(QCPGraph::lsLine);
    graph_->setPen(QPen(QColor(0, 90, 170), 1.0));
    graph_->setAdaptiveSampling(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Before the first run: empty axes.
    xAxis->setRange(0, 10);
    yAxis->setRange(0, 100);
}

void Rate_Chart::Init_MSChart1() {
    legend->setVisible(false);
    graph_->setPen(QPen(graph_->pen().color(), 1.0));
    model_.Reset();
}

void Rate_Chart::Write_Point(std::int64_t transition_number, double scaled_rate) {
    model_.Write_Point(transition_number, scaled_rate);
}

void Rate_Chart::Trim(std::int64_t transition_count) {
    model_.Trim(transition_count);
    Draw_Model();
}

void Rate_Chart::Show_Points_So_Far() {
    Draw_Model();
}

void Rate_Chart::Draw_Model() {
    graph_->data()->set(model_.Points(), true);
    Show_All();
}

void Rate_Chart::Show_All() {
    if (graph_->data()->isEmpty()) {
        xAxis->setRange(0, 10);
        yAxis->setRange(0, 100);
    } else {
        graph_->rescaleAxes();
        // A margin, so the extreme points do not sit on the frame.
        xAxis->scaleRange(1.05, xAxis->range().center());
        yAxis->scaleRange(1.1, yAxis->range().center());
    }
    replot();
}

int Rate_Chart::Drawn_Point_Count() const {
    return graph_->data()->size();
}

bool Rate_Chart::Save_Image(const QString& png_path) {
    return savePng(png_path);
}

void Rate_Chart::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    Show_All();
}

void Rate_Chart::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Save chart as image…"), this, &Rate_Chart::Save_Image_Requested);
    menu.addAction(tr("Show all"), this, &Rate_Chart::Show_All);
    menu.exec(event->globalPos());
}

}  // namespace kiravo
