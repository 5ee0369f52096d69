#include "chart/signal_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "chart/plot_palette.h"

namespace kiravo {

namespace {

QString Number(double value) {
    return QString::number(value, 'g', 8);
}

QCPItemStraightLine* Threshold_Line(QCustomPlot& plot, const QColor& colour) {
    auto* line = new QCPItemStraightLine(&plot);
    line->setPen(QPen(colour, 1.0, Qt::DashDotLine));
    line->point1->setTypeX(QCPItemPosition::ptAxisRectRatio);
    line->point2->setTypeX(QCPItemPosition::ptAxisRectRatio);
    line->setVisible(false);
    line->setSelectable(false);
    return line;
}

void Place_Threshold(QCPItemStraightLine* line, std::optional<double> value) {
    line->setVisible(value.has_value());
    if (!value) return;
    line->point1->setCoords(0.0, *value);
    line->point2->setCoords(1.0, *value);
}

}  // namespace

Signal_View::Signal_View(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("Signal_View"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    xAxis->setLabel(tr("Time"));
    yAxis->setLabel(tr("Value"));
    const QColor signal(30, 120, 220);
    upper_band_ = addGraph();
    lower_band_ = addGraph();
    for (QCPGraph* band : {upper_band_, lower_band_}) {
        band->setPen(QPen(signal, 1.0));
        band->setAdaptiveSampling(true);
    }
    QColor fill = signal;
    fill.setAlpha(110);
    upper_band_->setBrush(fill);
    upper_band_->setChannelFillGraph(lower_band_);
    detail_ = addGraph();
    detail_->setPen(QPen(signal.darker(150), 1.0));
    detail_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    markers_ = addGraph();
    markers_->setLineStyle(QCPGraph::lsNone);
    markers_->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssTriangle, QColor(0, 170, 80), QColor(0, 170, 80), 7));
    upper_line_ = Threshold_Line(*this, QColor(220, 50, 50));
    lower_line_ = Threshold_Line(*this, QColor(0, 150, 150));
    empty_note_ = new QCPItemText(this);
    empty_note_->position->setType(QCPItemPosition::ptAxisRectRatio);
    empty_note_->position->setCoords(0.5, 0.5);
    empty_note_->setText(tr("No signal to show yet: open a capture"));
    empty_note_->setSelectable(false);
    cursors_ = new Plot_Cursors(*this);
    source_note_ = std::make_unique<Source_Note>(*this);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDrag(Qt::Horizontal);
    Apply_Palette(*this, palette());
    empty_note_->setColor(palette().color(QPalette::Text));
    xAxis->setRange(0, 10);
    yAxis->setRange(0, 5);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { emit Visible_Time_Changed(range.lower, range.upper); });
}

void Signal_View::Set_Detail(const std::vector<std::pair<double, double>>& time_and_value) {
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(time_and_value.size()));
    for (const auto& [time, value] : time_and_value) points.append(QCPGraphData(time, value));
    detail_->data()->set(points, false);
    replot(QCustomPlot::rpQueuedReplot);
}

int Signal_View::Detail_Point_Count() const {
    return detail_->data()->size();
}

void Signal_View::Set_Signal(std::vector<Stretch> stretches) {
    stretches_ = std::move(stretches);
    QVector<QCPGraphData> upper;
    QVector<QCPGraphData> lower;
    upper.reserve(static_cast<qsizetype>(2 * stretches_.size()));
    lower.reserve(static_cast<qsizetype>(2 * stretches_.size()));
    for (const Stretch& stretch : stretches_) {
        upper.append(QCPGraphData(stretch.first_time, stretch.max_value));
        lower.append(QCPGraphData(stretch.first_time, stretch.min_value));
        if (stretch.last_time > stretch.first_time) {
            upper.append(QCPGraphData(stretch.last_time, stretch.max_value));
            lower.append(QCPGraphData(stretch.last_time, stretch.min_value));
        }
    }
    upper_band_->data()->set(upper, true);
    lower_band_->data()->set(lower, true);
    detail_->data()->clear();
    empty_note_->setText(stretches_.empty() ? tr("No signal to show: the run gave no outline")
                                            : QString());
    cursors_->Clear();
}

void Signal_View::Set_Thresholds(std::optional<double> upper, std::optional<double> lower) {
    Place_Threshold(upper_line_, upper);
    Place_Threshold(lower_line_, lower);
}

void Signal_View::Set_Transitions(const std::vector<double>& times,
                                  const std::vector<double>& values) {
    QVector<QCPGraphData> points;
    const std::size_t count = std::min(times.size(), values.size());
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) points.append(QCPGraphData(times[i], values[i]));
    markers_->data()->set(points, false);
}

int Signal_View::Marker_Count() const {
    return markers_->data()->size();
}

void Signal_View::Show_All() {
    if (stretches_.empty()) {
        xAxis->setRange(0, 10);
        yAxis->setRange(0, 5);
        replot();
        return;
    }
    bool found = false;
    QCPRange keys = upper_band_->data()->keyRange(found);
    QCPRange values(lower_band_->data()->valueRange(found).lower,
                    upper_band_->data()->valueRange(found).upper);
    for (QCPItemStraightLine* line : {upper_line_, lower_line_}) {
        if (!line->visible()) continue;
        values.expand(line->point1->coords().y());
    }
    if (keys.size() <= 0) keys = QCPRange(keys.lower - 1, keys.upper + 1);
    if (values.size() <= 1e-9 * std::abs(values.center())) {
        values = QCPRange(values.lower - 1, values.upper + 1);
    }
    xAxis->setRange(keys);
    yAxis->setRange(values);
    xAxis->scaleRange(1.02, xAxis->range().center());
    yAxis->scaleRange(1.15, yAxis->range().center());
    replot();
}

void Signal_View::Show_Time(double time, double half_width) {
    if (!(half_width > 0)) half_width = std::max(1e-9, xAxis->range().size() / 2);
    xAxis->setRange(time - half_width, time + half_width);
    Place_Cursor_At(Plot_Cursors::Which::A, time);
}

std::optional<std::pair<double, double>> Signal_View::Range_At(double time) const {
    auto after = std::lower_bound(stretches_.begin(), stretches_.end(), time,
                                  [](const Stretch& s, double t) { return s.last_time < t; });
    if (after == stretches_.end() || after->first_time > time) return std::nullopt;
    return std::make_pair(after->min_value, after->max_value);
}

QString Signal_View::Readout_At(QPoint pixel) const {
    if (!axisRect()->rect().contains(pixel)) return {};
    const double time = xAxis->pixelToCoord(pixel.x());
    QString text =
        tr("time %1, value %2").arg(Number(time)).arg(Number(yAxis->pixelToCoord(pixel.y())));
    if (const auto range = Range_At(time)) {
        text += range->first == range->second
                    ? tr(" (signal %1)").arg(Number(range->first))
                    : tr(" (signal %1 to %2)").arg(Number(range->first), Number(range->second));
    }
    return text;
}

void Signal_View::Place_Cursor(Plot_Cursors::Which which, QPoint pixel) {
    Place_Cursor_At(which, xAxis->pixelToCoord(pixel.x()));
}

void Signal_View::Place_Cursor_At(Plot_Cursors::Which which, double time) {
    cursors_->Place(which, time);
    Update_Cursor_Text();
    replot();
    emit Cursors_Changed();
}

QString Signal_View::Cursor_Readout() const {
    const auto a = cursors_->Key(Plot_Cursors::Which::A);
    const auto b = cursors_->Key(Plot_Cursors::Which::B);
    if (!a || !b) return {};
    const double dt = *b - *a;
    return tr("A: %1, B: %2\nΔt = %3, 1/Δt = %4")
        .arg(Number(*a), Number(*b), Number(dt),
             dt != 0.0 ? Number(1.0 / dt) : QStringLiteral("–"));
}

void Signal_View::Update_Cursor_Text() {
    cursors_->Show_Text(Cursor_Readout());
}

void Signal_View::Clear_Cursors() {
    cursors_->Clear();
    Update_Cursor_Text();
    replot(QCustomPlot::rpQueuedReplot);
    emit Cursors_Changed();
}

void Signal_View::Set_Source_Note(const QString& source, bool from_earlier_run) {
    source_note_->Set(source, from_earlier_run);
    replot(QCustomPlot::rpQueuedReplot);
}

void Signal_View::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        Apply_Palette(*this, palette());
        source_note_->Apply_Palette(palette());
        empty_note_->setColor(palette().color(QPalette::Text));
        Update_Cursor_Text();
        replot();
    }
    QCustomPlot::changeEvent(event);
}

void Signal_View::keyPressEvent(QKeyEvent* event) {
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    const QPoint where = rect().contains(mouse) ? mouse : last_mouse_;
    switch (event->key()) {
        case Qt::Key_A:
            Place_Cursor(Plot_Cursors::Which::A, where);
            return;
        case Qt::Key_B:
            Place_Cursor(Plot_Cursors::Which::B, where);
            return;
        case Qt::Key_Escape:
            Clear_Cursors();
            return;
        default:
            QCustomPlot::keyPressEvent(event);
    }
}

void Signal_View::mouseMoveEvent(QMouseEvent* event) {
    last_mouse_ = event->pos();
    emit Readout_Changed(Readout_At(event->pos()));
    QCustomPlot::mouseMoveEvent(event);
}

void Signal_View::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    Show_All();
}

void Signal_View::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint where = event->pos();
    QMenu menu(this);
    if (const QString readout = Readout_At(where); !readout.isEmpty()) {
        menu.addAction(tr("Copy &value: %1").arg(readout), this,
                       [readout] { QGuiApplication::clipboard()->setText(readout); });
    }
    menu.addAction(tr("Place cursor &A here"), this,
                   [this, where] { Place_Cursor(Plot_Cursors::Which::A, where); });
    menu.addAction(tr("Place cursor &B here"), this,
                   [this, where] { Place_Cursor(Plot_Cursors::Which::B, where); });
    if (const QString cursors = Cursor_Readout(); !cursors.isEmpty()) {
        menu.addAction(tr("Copy c&ursor readout"), this,
                       [cursors] { QGuiApplication::clipboard()->setText(cursors); });
    }
    menu.addAction(tr("Show a&ll"), this, &Signal_View::Show_All);
    menu.exec(event->globalPos());
}

}  // namespace kiravo
