#include "chart/rate_chart.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

namespace kiravo {

namespace {

// A wide view draws an outline once it would hold more than this many points.
constexpr double Most_Points_Drawn = 200000;
constexpr int Outline_Widths[] = {64, 4096};  // points per bucket of each outline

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
    all_points_ = graph_->data();
    shown_ = all_points_.data();
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &Rate_Chart::Pick_Detail);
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
    all_points_->set(model_.Points(), true);
    Build_Outlines();
    Show_All();
}

void Rate_Chart::Build_Outlines() {
    outlines_.clear();
    const QVector<QCPGraphData>& points = model_.Points();
    for (const int width : Outline_Widths) {
        if (static_cast<double>(points.size()) <= Most_Points_Drawn) break;
        QVector<QCPGraphData> outline;
        outline.reserve(2 * (points.size() / width + 1));
        for (qsizetype start = 0; start < points.size(); start += width) {
            const qsizetype end = std::min<qsizetype>(points.size(), start + width);
            qsizetype low = start;
            qsizetype high = start;
            for (qsizetype i = start + 1; i < end; ++i) {
                if (points[i].value < points[low].value) low = i;
                if (points[i].value > points[high].value) high = i;
            }
            outline.append(points[std::min(low, high)]);
            if (low != high) outline.append(points[std::max(low, high)]);
        }
        auto container = QSharedPointer<QCPGraphDataContainer>::create();
        container->set(outline, true);
        outlines_.emplace_back(static_cast<double>(width), container);
    }
}

void Rate_Chart::Pick_Detail(const QCPRange& visible) {
    // Points are one per transition number, so the width of the view counts them.
    QSharedPointer<QCPGraphDataContainer> pick = all_points_;
    for (const auto& [width, outline] : outlines_) {
        if (visible.size() <= Most_Points_Drawn * width / 64.0) break;
        pick = outline;
    }
    if (pick.data() != shown_) {
        graph_->setData(pick);
        shown_ = pick.data();
    }
}

void Rate_Chart::Show_All() {
    if (all_points_->isEmpty()) {
        xAxis->setRange(0, 10);
        yAxis->setRange(0, 100);
    } else {
        graph_->setData(all_points_);
        shown_ = all_points_.data();
        graph_->rescaleAxes();
        // A margin, so the extreme points do not sit on the frame.
        xAxis->scaleRange(1.05, xAxis->range().center());
        yAxis->scaleRange(1.1, yAxis->range().center());
    }
    replot();
}

int Rate_Chart::Drawn_Point_Count() const {
    return all_points_->size();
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
