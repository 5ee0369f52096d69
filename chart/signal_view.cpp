#include "chart/signal_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "chart/plot_navigation.h"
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
    // The band between them is a line down each pixel column, not a filled polygon: as many
    // short strokes as columns draw in a fraction of the time a jagged polygon's fill takes.
    band_columns_ = addGraph();
    band_columns_->setPen(QPen(fill, 1.0));
    band_columns_->setLineStyle(QCPGraph::lsLine);
    band_columns_->setAdaptiveSampling(false);
    detail_ = addGraph();
    detail_->setPen(QPen(signal.darker(150), 1.0));
    detail_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    // A tick across the signal at each transition: it hides no record, as a filled mark would.
    // The ticks of the span shown are one line broken by gaps, drawn at once.
    const QColor marker_colour(0, 170, 80);
    markers_ = addGraph();
    markers_->setLineStyle(QCPGraph::lsLine);
    markers_->setPen(QPen(marker_colour, 1.5));
    markers_->setAdaptiveSampling(false);
    density_ = new QCPColorMap(xAxis, yAxis);
    QCPColorGradient shades;
    shades.setColorStopAt(0.0, QColor(0, 170, 80, 0));
    shades.setColorStopAt(1.0, marker_colour);
    density_->setGradient(shades);
    density_->setInterpolate(false);
    density_->setVisible(false);
    density_->setSelectable(QCP::stNone);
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
    new Plot_Navigation(*this, Qt::Horizontal);
    axisRect()->setRangeDrag(Qt::Horizontal);
    Apply_Palette(*this, palette());
    empty_note_->setColor(palette().color(QPalette::Text));
    xAxis->setRange(0, 10);
    yAxis->setRange(0, 5);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                Fit_To_View();
                emit Visible_Time_Changed(range.lower, range.upper);
            });
    connect(yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { Fit_To_View(); });
    connect(this, &QCustomPlot::afterLayout, this, &Signal_View::Fit_To_View);
}

void Signal_View::Set_Detail(const std::vector<std::pair<double, double>>& time_and_value) {
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(time_and_value.size()));
    for (const auto& [time, value] : time_and_value) points.append(QCPGraphData(time, value));
    detail_->data()->set(points, false);
    ++content_version_;
    // A dot on each record while they stand apart; a line alone when they crowd.
    const bool apart = points.size() <= std::max(1, axisRect()->width() / 4);
    detail_->setScatterStyle(apart ? QCPScatterStyle(QCPScatterStyle::ssDisc, 3)
                                   : QCPScatterStyle(QCPScatterStyle::ssNone));
    Fit_To_View();
    replot(QCustomPlot::rpQueuedReplot);
}

int Signal_View::Detail_Point_Count() const {
    return detail_->data()->size();
}

void Signal_View::Set_Signal(std::vector<Stretch> stretches) {
    pyramid_.Build(std::move(stretches));
    ++content_version_;
    stretch_records_.clear();
    kept_records_ = 0;
    detail_->data()->clear();
    Fit_To_View();
    empty_note_->setText(pyramid_.Empty() ? tr("No signal to show: the run gave no outline")
                                          : QString());
    cursors_->Clear();
}

void Signal_View::Set_Thresholds(std::optional<double> upper, std::optional<double> lower) {
    Place_Threshold(upper_line_, upper);
    Place_Threshold(lower_line_, lower);
}

void Signal_View::Set_Transitions(const std::vector<double>& times,
                                  const std::vector<double>& values) {
    const std::size_t count = std::min(times.size(), values.size());
    marker_times_.clear();
    marker_times_.reserve(count);
    marker_values_.clear();
    marker_values_.reserve(count);
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&times](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    for (std::size_t i : order) {
        marker_times_.push_back(times[i]);
        marker_values_.push_back(values[i]);
    }
    ++content_version_;
    Fit_To_View();
}

void Signal_View::Set_Rejected(const std::vector<double>& times,
                               const std::vector<double>& values) {
    if (rejected_ == nullptr) {
        if (times.empty()) return;
        rejected_ = addGraph();
        rejected_->setName(tr("Rejected transitions"));
        rejected_->setLineStyle(QCPGraph::lsNone);
        // Red crosses: apart from the accepted ticks' colour on a light and a dark face.
        rejected_->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssCross, QPen(QColor(220, 40, 40), 2.0), QBrush(), 9));
    }
    const std::size_t count = std::min(times.size(), values.size());
    QVector<double> keys(static_cast<qsizetype>(count));
    QVector<double> points(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        keys[static_cast<qsizetype>(i)] = times[i];
        points[static_cast<qsizetype>(i)] = values[i];
    }
    rejected_->setData(keys, points);
    replot(QCustomPlot::rpQueuedReplot);
}

int Signal_View::Rejected_Marker_Count() const {
    return rejected_ == nullptr ? 0 : rejected_->dataCount();
}

void Signal_View::Set_Stretch_Records(
    std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>>&& records) {
    std::size_t given = 0;
    for (const auto& [stretch, points] : records) given += points.size();
    if (kept_records_ + given > Most_Kept_Records) {
        // The last span's records give way to this one's.
        stretch_records_.clear();
        kept_records_ = 0;
    }
    for (auto& [stretch, points] : records) {
        if (kept_records_ + points.size() > Most_Kept_Records) break;
        if (stretch >= pyramid_.Stretches().size() || stretch_records_.contains(stretch)) continue;
        kept_records_ += points.size();
        stretch_records_.emplace(stretch, std::move(points));
    }
    ++content_version_;
    giving_records_ = true;
    Fit_To_View();
    giving_records_ = false;
    replot(QCustomPlot::rpQueuedReplot);
}

bool Signal_View::Markers_As_Density() const {
    return density_->visible();
}

bool Signal_View::Band_Shown() const {
    return upper_band_->visible();
}

void Signal_View::Fit_To_View() {
    const QCPRange shown = xAxis->range();
    const int columns = std::max(1, axisRect()->width());
    const double column_width = shown.size() / columns;
    // A replot lays the plot out again and calls here: what it draws is made once per change.
    const Fitted now{shown.lower, shown.upper,          yAxis->range().lower, yAxis->range().upper,
                     columns,     axisRect()->height(), content_version_};
    if (now == fitted_) return;
    fitted_ = now;
    // Records drawn one by one over the whole span shown: no band behind them.
    bool found = false;
    const QCPRange detail = detail_->data()->keyRange(found);
    const bool detail_covers = found && detail_->data()->size() > 0 &&
                               detail.lower <= shown.lower + column_width &&
                               detail.upper >= shown.upper - column_width;
    upper_band_->setVisible(!detail_covers);
    lower_band_->setVisible(!detail_covers);
    band_columns_->setVisible(!detail_covers);
    unread_.clear();
    drawn_columns_.clear();
    if (!detail_covers) {
        QVector<QCPGraphData> upper;
        QVector<QCPGraphData> lower;
        QVector<QCPGraphData> strokes;
        upper.reserve(columns);
        lower.reserve(columns);
        strokes.reserve(3 * static_cast<qsizetype>(columns));
        const double gap = std::numeric_limits<double>::quiet_NaN();
        Signal_Pyramid::Column_Extremes extremes = pyramid_.Exact_Columns(
            shown.lower, shown.upper, columns,
            [this](std::size_t stretch) -> const std::vector<std::pair<double, double>>* {
                const auto kept = stretch_records_.find(stretch);
                return kept == stretch_records_.end() ? nullptr : &kept->second;
            });
        unread_ = std::move(extremes.unread);
        drawn_columns_ = std::move(extremes.columns);
        for (int c = 0; c < columns; ++c) {
            const Signal_Pyramid::Column& column = drawn_columns_[static_cast<std::size_t>(c)];
            if (column.empty) continue;
            const double key = shown.lower + (c + 0.5) * column_width;
            upper.append(QCPGraphData(key, column.max_value));
            lower.append(QCPGraphData(key, column.min_value));
            strokes.append(QCPGraphData(key, column.min_value));
            strokes.append(QCPGraphData(key, column.max_value));
            strokes.append(QCPGraphData(key, gap));
        }
        upper_band_->data()->set(upper, true);
        lower_band_->data()->set(lower, true);
        band_columns_->data()->set(strokes, true);
    }
    // Ticks while they stand apart; past one a column, a strip along the bottom shaded by how
    // many fall in each column.
    const auto first = std::lower_bound(marker_times_.begin(), marker_times_.end(), shown.lower);
    const auto last = std::upper_bound(first, marker_times_.end(), shown.upper);
    const bool dense = last - first > columns;
    markers_->setVisible(!dense);
    density_->setVisible(dense);
    if (!dense) {
        const double half_tick = 6.0 * yAxis->range().size() / std::max(1, axisRect()->height());
        QVector<QCPGraphData> ticks;
        ticks.reserve(3 * static_cast<qsizetype>(last - first));
        const double gap = std::numeric_limits<double>::quiet_NaN();
        for (auto at = first; at != last; ++at) {
            const double value =
                marker_values_[static_cast<std::size_t>(at - marker_times_.begin())];
            ticks.append(QCPGraphData(*at, value - half_tick));
            ticks.append(QCPGraphData(*at, value + half_tick));
            ticks.append(QCPGraphData(*at, gap));
        }
        markers_->data()->set(ticks, true);
    }
    if (dense) {
        std::vector<double> counts(static_cast<std::size_t>(columns), 0.0);
        double most = 1.0;
        for (auto at = first; at != last; ++at) {
            const auto c =
                static_cast<std::size_t>(std::clamp(std::floor((*at - shown.lower) / column_width),
                                                    0.0, static_cast<double>(columns - 1)));
            most = std::max(most, ++counts[c]);
        }
        // Two rows of cells centred at 1.5 % and 4.5 % of the height: a strip of 6 %.
        const QCPRange values = yAxis->range();
        density_->data()->setSize(columns, 2);
        density_->data()->setRange(
            QCPRange(shown.lower + column_width / 2, shown.upper - column_width / 2),
            QCPRange(values.lower + values.size() * 0.015, values.lower + values.size() * 0.045));
        for (int c = 0; c < columns; ++c) {
            for (int row = 0; row < 2; ++row) {
                density_->data()->setCell(c, row, counts[static_cast<std::size_t>(c)]);
            }
        }
        density_->setDataRange(QCPRange(0.0, most));
    }
    if (!unread_.empty() && !giving_records_) emit Stretches_Wanted();
}

std::optional<double> Signal_View::Upper_Threshold() const {
    if (!upper_line_->visible()) return std::nullopt;
    return upper_line_->point1->coords().y();
}

std::optional<double> Signal_View::Lower_Threshold() const {
    if (!lower_line_->visible()) return std::nullopt;
    return lower_line_->point1->coords().y();
}

int Signal_View::Marker_Count() const {
    return static_cast<int>(marker_times_.size());
}

void Signal_View::Show_All() {
    if (pyramid_.Empty()) {
        xAxis->setRange(0, 10);
        yAxis->setRange(0, 5);
        replot();
        return;
    }
    const Stretch whole = pyramid_.Whole();
    QCPRange keys(whole.first_time, whole.last_time);
    QCPRange values(whole.min_value, whole.max_value);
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
    const std::vector<Stretch>& stretches = pyramid_.Stretches();
    auto after = std::lower_bound(stretches.begin(), stretches.end(), time,
                                  [](const Stretch& s, double t) { return s.last_time < t; });
    if (after == stretches.end() || after->first_time > time) return std::nullopt;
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
