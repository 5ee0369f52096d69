#include "chart/rate_chart.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/plot_navigation.h"
#include "chart/plot_palette.h"

namespace kiravo {

namespace {

constexpr int Bucket_Points = 64;
constexpr double Reach_Pixels = 8.0;  // how near the mouse must be to a point
// A view reduced from buckets has this many of them to a pixel column at least; closer in,
// the points themselves are read.
constexpr double Buckets_Per_Column_Needed = 4.0;

QFont Chart_Font() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    return font;
}

QString Number(double value) {
    return QString::number(value, 'g', 8);
}

// b - a, where a difference within the rounding of the operands (two rates of one steady
// signal) reads as the 0 it is.
double Difference(double b, double a) {
    const double difference = b - a;
    return std::abs(difference) <= 1e-12 * std::max(std::abs(a), std::abs(b)) ? 0.0 : difference;
}

// The least and the greatest rate of each pixel column of `range`, as an upright stroke at the
// column's centre (whole pixels: neighbouring strokes touch, so the band has no seams), plus the
// points just outside, so the line runs on to the edges. Buckets lying inside one column count
// by their extremes; a bucket across a column edge is read point by point, so every column is
// exact.
QSharedPointer<QCPGraphDataContainer> Column_Extremes(const QCPGraphDataContainer& points,
                                                      const std::vector<Rate_Chart_Bucket>& buckets,
                                                      int bucket_points, const QCPRange& range,
                                                      int columns) {
    const double per_column = columns / range.size();
    std::vector<double> low(static_cast<std::size_t>(columns),
                            std::numeric_limits<double>::infinity());
    std::vector<double> high(static_cast<std::size_t>(columns),
                             -std::numeric_limits<double>::infinity());
    const auto column_of = [&](double key) {
        return static_cast<long long>(std::floor((key - range.lower) * per_column));
    };
    const auto add = [&](long long column, double low_value, double high_value) {
        if (column < 0 || column >= columns) return;
        auto& l = low[static_cast<std::size_t>(column)];
        auto& h = high[static_cast<std::size_t>(column)];
        l = std::min(l, low_value);
        h = std::max(h, high_value);
    };
    const auto add_points = [&](QCPGraphDataContainer::const_iterator from,
                                QCPGraphDataContainer::const_iterator to) {
        for (auto it = from; it != to; ++it) add(column_of(it->key), it->value, it->value);
    };
    auto begin = points.findBegin(range.lower, false);
    auto end = points.findEnd(range.upper, false);
    if (buckets.empty()) {
        add_points(begin, end);
    } else {
        const auto first = std::lower_bound(
            buckets.begin(), buckets.end(), range.lower,
            [](const Rate_Chart_Bucket& bucket, double key) { return bucket.last_key < key; });
        for (auto bucket = first; bucket != buckets.end() && bucket->first_key <= range.upper;
             ++bucket) {
            const long long from = column_of(bucket->first_key);
            if (from == column_of(bucket->last_key) && from >= 0) {
                add(from, bucket->low, bucket->high);
                continue;
            }
            const auto index = (bucket - buckets.begin()) * bucket_points;
            const auto start = points.constBegin() + index;
            add_points(start, start + std::min<qsizetype>(bucket_points, points.size() - index));
        }
    }
    QVector<QCPGraphData> out;
    out.reserve(2 * columns + 2);
    if (begin != points.constBegin()) out.append(*(begin - 1));
    for (int column = 0; column < columns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        if (low[c] > high[c]) continue;  // no point in it
        const double centre = range.lower + (column + 0.5) / per_column;
        out.append(QCPGraphData(centre, low[c]));
        if (high[c] != low[c]) out.append(QCPGraphData(centre, high[c]));
    }
    if (end != points.constEnd()) out.append(*end);
    auto fitted = QSharedPointer<QCPGraphDataContainer>::create();
    fitted->set(out, true);
    return fitted;
}

// The shortest text that reads back as the same value, as the rate file writes it: 0.074, not
// 0.073999999999999996.
QString Shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

Rate_Chart::Rate_Chart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("MSChart1"));
    setToolTip(QStringLiteral("RPM vs TIME"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFont(Chart_Font());
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setLabelFont(Chart_Font());
        axis->setTickLabelFont(Chart_Font());
    }
    xAxis->setLabel(tr("Transition"));
    yAxis->setLabel(tr("Scaled rate"));
    legend->setVisible(false);
    graph_ = addGraph();
    graph_->setLineStyle(QCPGraph::lsLine);
    graph_->setPen(QPen(QColor(30, 120, 220), 1.0));
    // Our own reduction is exact per pixel column; QCustomPlot's would thin it again.
    graph_->setAdaptiveSampling(false);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    new Plot_Navigation(*this, Qt::Horizontal | Qt::Vertical);
    keyed_points_ = QSharedPointer<QCPGraphDataContainer>::create();
    graph_->setData(keyed_points_);
    plotted_ = keyed_points_.data();
    cursors_ = new Plot_Cursors(*this);
    source_note_ = std::make_unique<Source_Note>(*this);
    connect(this, &QCustomPlot::afterLayout, this, &Rate_Chart::Fit_Data_To_View);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &Rate_Chart::Fit_Data_To_View);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &Rate_Chart::Visible_Range_Changed);
    Apply_Palette(*this, palette());
    // Before the first run: empty axes.
    xAxis->setRange(0, 10);
    yAxis->setRange(0, 100);
}

void Rate_Chart::Init_MSChart1() {
    legend->setVisible(false);
    graph_->setPen(QPen(graph_->pen().color(), 1.0));
    model_.Reset();
    times_.clear();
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
    cursor_a_.reset();
    cursor_b_.reset();
    cursors_->Clear();
    if (times_.size() != static_cast<std::size_t>(model_.Points().size())) times_.clear();
    if (times_.empty()) axis_kind_ = Axis_Kind::Transition;
    Rebuild_Key_Data();
    Show_All();
}

void Rate_Chart::Rebuild_Key_Data() {
    const QVector<QCPGraphData>& points = model_.Points();
    if (axis_kind_ == Axis_Kind::Time) {
        QVector<QCPGraphData> by_time(points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            by_time[i] = QCPGraphData(times_[static_cast<std::size_t>(i)], points[i].value);
        }
        keyed_points_->set(by_time, true);
        xAxis->setLabel(time_label_);
    } else {
        keyed_points_->set(points, true);
        xAxis->setLabel(tr("Transition"));
    }
    Build_Outlines();
    fitted_.reset();
    fitted_width_ = 0;
    graph_->setData(keyed_points_);
    plotted_ = keyed_points_.data();
}

void Rate_Chart::Build_Outlines() {
    buckets_.clear();
    const QCPGraphDataContainer& points = *keyed_points_;
    if (points.size() < 16 * Bucket_Points) return;
    buckets_.reserve(static_cast<std::size_t>(points.size()) / std::size_t{Bucket_Points} + 1);
    for (int start = 0; start < points.size(); start += Bucket_Points) {
        const auto first = points.constBegin() + start;
        const auto last = points.constBegin() + std::min(points.size(), start + Bucket_Points);
        Rate_Chart_Bucket bucket{first->key, (last - 1)->key, first->value, first->value};
        for (auto it = first + 1; it != last; ++it) {
            bucket.low = std::min(bucket.low, it->value);
            bucket.high = std::max(bucket.high, it->value);
        }
        buckets_.push_back(bucket);
    }
}

void Rate_Chart::Fit_Data_To_View() {
    const int columns = std::max(1, axisRect()->width());
    const QCPRange range = xAxis->range();
    if (keyed_points_->isEmpty() || range.size() <= 0) return;
    const auto visible = static_cast<double>(keyed_points_->findEnd(range.upper, false) -
                                             keyed_points_->findBegin(range.lower, false));
    if (visible <= 2.0 * columns) {
        if (plotted_ != keyed_points_.data()) {
            graph_->setData(keyed_points_);
            plotted_ = keyed_points_.data();
            graph_->setAntialiased(true);
        }
        return;
    }
    if (fitted_ && plotted_ == fitted_.data() && columns == fitted_width_ &&
        range == fitted_range_) {
        return;
    }
    static const std::vector<Rate_Chart_Bucket> no_buckets;
    const bool from_buckets = visible / Bucket_Points >= Buckets_Per_Column_Needed * columns;
    fitted_ = Column_Extremes(*keyed_points_, from_buckets ? buckets_ : no_buckets, Bucket_Points,
                              range, columns);
    fitted_range_ = range;
    fitted_width_ = columns;
    graph_->setData(fitted_);
    plotted_ = fitted_.data();
    // Upright strokes on whole pixels: smoothing would only blur them into stripes.
    graph_->setAntialiased(false);
}

int Rate_Chart::Plotted_Point_Count() const {
    return plotted_ != nullptr ? plotted_->size() : 0;
}

void Rate_Chart::Show_All() {
    if (keyed_points_->isEmpty()) {
        xAxis->setRange(0, 10);
        yAxis->setRange(0, 100);
    } else {
        bool found = false;
        QCPRange keys = keyed_points_->keyRange(found);
        QCPRange values = keyed_points_->valueRange(found);
        // A single point or a flat series (flat but for rounding) still gets room around it.
        if (keys.size() <= 0) keys = QCPRange(keys.lower - 1, keys.upper + 1);
        if (values.size() <= 1e-9 * std::abs(values.center())) {
            const double room = std::max(1.0, std::abs(values.lower) * 0.1);
            values = QCPRange(values.lower - room, values.upper + room);
        }
        xAxis->setRange(keys);
        yAxis->setRange(values);
        // A margin, so the extreme points do not sit on the frame.
        xAxis->scaleRange(1.05, xAxis->range().center());
        yAxis->scaleRange(1.1, yAxis->range().center());
    }
    replot();
}

int Rate_Chart::Drawn_Point_Count() const {
    return keyed_points_->size();
}

void Rate_Chart::Set_Point_Times(std::vector<double> times, const QString& label) {
    const bool rising =
        std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end();
    const bool fits = times.size() == static_cast<std::size_t>(model_.Points().size());
    times_ = rising && fits ? std::move(times) : std::vector<double>{};
    time_label_ = label;
    if (times_.empty() && axis_kind_ == Axis_Kind::Time) Set_Axis_Kind(Axis_Kind::Transition);
}

void Rate_Chart::Set_Axis_Kind(Axis_Kind kind) {
    if (kind == Axis_Kind::Time && times_.empty()) kind = Axis_Kind::Transition;
    if (kind == axis_kind_) return;
    axis_kind_ = kind;
    Rebuild_Key_Data();
    Show_All();
    Show_Cursors();
}

double Rate_Chart::Key_Of(qsizetype index) const {
    return axis_kind_ == Axis_Kind::Time ? times_[static_cast<std::size_t>(index)]
                                         : model_.Points()[index].key;
}

std::optional<double> Rate_Chart::Time_Of(qsizetype index) const {
    if (times_.empty() || index < 0 || static_cast<std::size_t>(index) >= times_.size()) {
        return std::nullopt;
    }
    return times_[static_cast<std::size_t>(index)];
}

std::optional<qsizetype> Rate_Chart::Index_Nearest_Key(double key) const {
    if (keyed_points_->isEmpty()) return std::nullopt;
    auto after = keyed_points_->findBegin(key, false);
    if (after == keyed_points_->constEnd()) --after;
    auto best = after;
    if (after != keyed_points_->constBegin()) {
        auto before = after - 1;
        if (std::abs(before->key - key) < std::abs(after->key - key)) best = before;
    }
    return best - keyed_points_->constBegin();
}

std::optional<qsizetype> Rate_Chart::Point_Near(QPoint pixel) const {
    if (keyed_points_->isEmpty() || !axisRect()->rect().contains(pixel)) return std::nullopt;
    const double low_key = xAxis->pixelToCoord(pixel.x() - Reach_Pixels);
    const double high_key = xAxis->pixelToCoord(pixel.x() + Reach_Pixels);
    auto begin = keyed_points_->findBegin(std::min(low_key, high_key), false);
    auto end = keyed_points_->findEnd(std::max(low_key, high_key), false);
    std::optional<qsizetype> best;
    double best_distance = Reach_Pixels * Reach_Pixels;
    for (auto it = begin; it != end; ++it) {
        const double dx = xAxis->coordToPixel(it->key) - pixel.x();
        const double dy = yAxis->coordToPixel(it->value) - pixel.y();
        const double distance = dx * dx + dy * dy;
        if (distance <= best_distance) {
            best_distance = distance;
            best = it - keyed_points_->constBegin();
        }
    }
    return best;
}

QString Rate_Chart::Readout_At(QPoint pixel) const {
    const auto index = Point_Near(pixel);
    if (!index) return {};
    const QCPGraphData& point = model_.Points()[*index];
    const auto time = Time_Of(*index);
    return tr("Transition %1, time %2, rate %3")
        .arg(static_cast<qint64>(point.key))
        .arg(time ? Number(*time) : tr("unknown"))
        .arg(Number(point.value));
}

void Rate_Chart::Place_Cursor(Plot_Cursors::Which which, QPoint pixel) {
    const auto index = Index_Nearest_Key(xAxis->pixelToCoord(pixel.x()));
    if (index) Place_Cursor_At_Index(which, *index);
}

void Rate_Chart::Place_Cursor_At_Index(Plot_Cursors::Which which, qsizetype index) {
    if (index < 0 || index >= model_.Points().size()) return;
    (which == Plot_Cursors::Which::A ? cursor_a_ : cursor_b_) = index;
    Show_Cursors();
    replot();
    emit Cursors_Changed();
}

void Rate_Chart::Clear_Cursors() {
    cursor_a_.reset();
    cursor_b_.reset();
    cursors_->Clear();
    replot();
    emit Cursors_Changed();
}

void Rate_Chart::Show_Cursors() {
    if (cursor_a_) cursors_->Place(Plot_Cursors::Which::A, Key_Of(*cursor_a_));
    if (cursor_b_) cursors_->Place(Plot_Cursors::Which::B, Key_Of(*cursor_b_));
    cursors_->Show_Text(Cursor_Readout());
}

QString Rate_Chart::Cursor_Readout() const {
    if (!cursor_a_ || !cursor_b_) return {};
    const QCPGraphData& a = model_.Points()[*cursor_a_];
    const QCPGraphData& b = model_.Points()[*cursor_b_];
    QString text = tr("A: transition %1, B: transition %2")
                       .arg(static_cast<qint64>(a.key))
                       .arg(static_cast<qint64>(b.key));
    const auto time_a = Time_Of(*cursor_a_);
    const auto time_b = Time_Of(*cursor_b_);
    if (time_a && time_b) {
        const double dt = Difference(*time_b, *time_a);
        text += tr("\nΔt = %1, 1/Δt = %2")
                    .arg(Number(dt))
                    .arg(dt != 0.0 ? Number(1.0 / dt) : QStringLiteral("–"));
    } else {
        text += tr("\nΔt unknown: the run gave no times");
    }
    text += tr("\nΔrate = %1").arg(Number(Difference(b.value, a.value)));
    return text;
}

std::vector<double> Rate_Chart::All_Rates() const {
    std::vector<double> rates;
    rates.reserve(static_cast<std::size_t>(model_.Points().size()));
    for (const QCPGraphData& point : model_.Points()) rates.push_back(point.value);
    return rates;
}

std::vector<double> Rate_Chart::Visible_Rates() const {
    std::vector<double> rates;
    const QCPRange range = xAxis->range();
    auto begin = keyed_points_->findBegin(range.lower, false);
    auto end = keyed_points_->findEnd(range.upper, false);
    for (auto it = begin; it != end; ++it) {
        if (range.contains(it->key)) rates.push_back(it->value);
    }
    return rates;
}

QString Rate_Chart::Rates_As_Text() const {
    QString text = tr("transition\ttime\tscaled rate\n");
    const QVector<QCPGraphData>& points = model_.Points();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const auto time = Time_Of(i);
        text += QString::number(static_cast<qint64>(points[i].key)) + QLatin1Char('\t') +
                (time ? Shortest(*time) : QString()) + QLatin1Char('\t') +
                Shortest(points[i].value) + QLatin1Char('\n');
    }
    return text;
}

void Rate_Chart::Copy_Image_To_Clipboard() {
    QGuiApplication::clipboard()->setImage(toPixmap().toImage());
}

void Rate_Chart::Copy_Rates_To_Clipboard() {
    QGuiApplication::clipboard()->setText(Rates_As_Text());
}

bool Rate_Chart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString readout = Readout_At(help->pos());
        if (!readout.isEmpty()) {
            QToolTip::showText(help->globalPos(), readout, this);
            return true;
        }
        // Away from a point the chart's own tooltip shows, as it always did.
    }
    return QCustomPlot::event(event);
}

void Rate_Chart::Set_Source_Note(const QString& source, bool from_earlier_run) {
    source_note_->Set(source, from_earlier_run);
    replot(QCustomPlot::rpQueuedReplot);
}

void Rate_Chart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        Apply_Palette(*this, palette());
        source_note_->Apply_Palette(palette());
        Show_Cursors();
        replot();
    }
    QCustomPlot::changeEvent(event);
}

void Rate_Chart::keyPressEvent(QKeyEvent* event) {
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

void Rate_Chart::mousePressEvent(QMouseEvent* event) {
    press_position_ = event->pos();
    QCustomPlot::mousePressEvent(event);
}

void Rate_Chart::mouseMoveEvent(QMouseEvent* event) {
    last_mouse_ = event->pos();
    emit Readout_Changed(Readout_At(event->pos()));
    QCustomPlot::mouseMoveEvent(event);
}

void Rate_Chart::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
    // A click, not the end of a drag.
    if (event->button() == Qt::LeftButton &&
        (event->pos() - press_position_).manhattanLength() <= 3) {
        if (const auto index = Point_Near(event->pos())) emit Point_Clicked(*index);
    }
}

void Rate_Chart::leaveEvent(QEvent* event) {
    emit Readout_Changed(QString());
    QCustomPlot::leaveEvent(event);
}

void Rate_Chart::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    Show_All();
}

void Rate_Chart::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint where = event->pos();
    QMenu menu(this);
    const QString readout = Readout_At(where);
    if (!readout.isEmpty()) {
        menu.addAction(tr("Copy &value: %1").arg(readout), this,
                       [readout] { QGuiApplication::clipboard()->setText(readout); });
    }
    menu.addAction(tr("Place cursor &A here"), this,
                   [this, where] { Place_Cursor(Plot_Cursors::Which::A, where); });
    menu.addAction(tr("Place cursor &B here"), this,
                   [this, where] { Place_Cursor(Plot_Cursors::Which::B, where); });
    if (cursor_a_ || cursor_b_)
        menu.addAction(tr("&Clear cursors"), this, &Rate_Chart::Clear_Cursors);
    if (const QString cursors = Cursor_Readout(); !cursors.isEmpty()) {
        menu.addAction(tr("Copy c&ursor readout"), this,
                       [cursors] { QGuiApplication::clipboard()->setText(cursors); });
    }
    menu.addSeparator();
    menu.addAction(tr("&Save chart as…"), this, &Rate_Chart::Save_Image_Requested);
    menu.addAction(tr("Copy chart as &image"), this, &Rate_Chart::Copy_Image_To_Clipboard);
    menu.addAction(tr("Copy &rates as text"), this, &Rate_Chart::Copy_Rates_To_Clipboard);
    menu.addAction(tr("Show a&ll"), this, &Rate_Chart::Show_All);
    menu.exec(event->globalPos());
}

}  // namespace kiravo
