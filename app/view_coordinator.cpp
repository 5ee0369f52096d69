#include "app/view_coordinator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

#include "analysis/core/analysis_error.h"
#include "analysis/measurement.h"
#include "analysis/signal_records.h"
#include "app/current_capture.h"
#include "app/histogram_view.h"
#include "app/setting_number.h"
#include "app/statistics_panel.h"
#include "app/window_layout.h"
#include "app/window_run_host.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace kiravo {

namespace {

constexpr int Statistics_Pause_Ms = 120;  // after the last zoom or pan

}  // namespace

View_Coordinator::View_Coordinator(Window_Layout& layout, const Current_Capture& capture,
                                   QStatusBar& status,
                                   std::function<void(const QString& text, bool warning)> tell,
                                   std::function<bool()> run_in_progress, QObject* parent)
    : QObject(parent),
      layout_(layout),
      capture_(capture),
      status_(status),
      tell_(std::move(tell)),
      run_in_progress_(std::move(run_in_progress)) {
    Connect_Views();
}

View_Coordinator::~View_Coordinator() = default;

void View_Coordinator::Connect_Views() {
    Rate_Chart* chart = layout_.MSChart1;
    Signal_View* signal = layout_.signal_view;
    statistics_timer_ = new QTimer(this);
    statistics_timer_->setSingleShot(true);
    statistics_timer_->setInterval(Statistics_Pause_Ms);
    connect(statistics_timer_, &QTimer::timeout, this,
            &View_Coordinator::Update_Visible_Statistics);
    connect(chart, &Rate_Chart::Visible_Range_Changed, this,
            [this] { statistics_timer_->start(); });
    connect(chart, &Rate_Chart::Point_Clicked, this, &View_Coordinator::Show_Transition_In_Signal);
    connect(chart, &Rate_Chart::Readout_Changed, this, &View_Coordinator::Show_Hover_Text);
    connect(signal, &Signal_View::Readout_Changed, this, &View_Coordinator::Show_Hover_Text);
    connect(chart, &Rate_Chart::Cursors_Changed, this, &View_Coordinator::Show_Cursors);
    connect(signal, &Signal_View::Cursors_Changed, this, &View_Coordinator::Show_Cursors);

    // Rates against time and the signal share their time axis: a zoom or pan of one is the
    // other's too.
    const auto follow = [this](QCPAxis* to) {
        return [this, to](const QCPRange& range) {
            if (syncing_time_ || layout_.MSChart1->Axis() != Rate_Chart::Axis_Kind::Time) return;
            syncing_time_ = true;
            to->setRange(range);
            to->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
            syncing_time_ = false;
        };
    };
    connect(chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            follow(signal->xAxis));
    connect(signal->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            follow(chart->xAxis));

    // A zoom settles before the span is read again: not at every step of the wheel.
    detail_timer_ = new QTimer(this);
    detail_timer_->setSingleShot(true);
    detail_timer_->setInterval(150);
    connect(detail_timer_, &QTimer::timeout, this, &View_Coordinator::Show_Signal_Detail);
    connect(signal, &Signal_View::Visible_Time_Changed, detail_timer_, qOverload<>(&QTimer::start));
    connect(signal, &Signal_View::Visible_Time_Changed, this, [this] { reread_in_span_ = 0; });
    connect(signal, &Signal_View::Stretches_Wanted, detail_timer_, [this] {
        if (!detail_timer_->isActive()) detail_timer_->start();
    });
}

void View_Coordinator::Forget_Cursors() {
    layout_.MSChart1->Clear_Cursors();
    layout_.signal_view->Clear_Cursors();
    layout_.statistics->Show_Cursors(QString());
    status_.clearMessage();
}

void View_Coordinator::Take_Signal(Signal_Outline* outline) {
    records_.reset();  // of the capture shown before
    if (outline == nullptr) {
        outline_.Clear();
    } else {
        outline_ = std::move(*outline);
    }
}

void View_Coordinator::Show_Run(const Window_Run_Host& host, const Measure_Report* measured,
                                std::optional<int> histogram_bins, const QString& source) {
    Give_Chart_Its_Times(host.Transition_Times());
    Show_Signal(host.Transition_Times(), host.Transition_Values());
    Update_Statistics();
    Show_Measurements(host, measured, histogram_bins);
    Label_Views(source, false);
}

void View_Coordinator::Mark_As_Earlier_Run() {
    if (!shown_source_.isEmpty()) Label_Views(shown_source_, true);
}

void View_Coordinator::Show_Cursors() {
    QString readout = layout_.MSChart1->Cursor_Readout();
    const QString signal_readout = layout_.signal_view->Cursor_Readout();
    if (!signal_readout.isEmpty()) {
        readout += (readout.isEmpty() ? QString() : QStringLiteral("\n")) + tr("Signal: ") +
                   signal_readout;
    }
    layout_.statistics->Show_Cursors(readout);
}

void View_Coordinator::Show_Hover_Text(const QString& text) {
    if (text.isEmpty()) {
        status_.clearMessage();
        return;
    }
    // Under another file's name in the title, the figures say whose they are.
    status_.showMessage(from_earlier_run_ ? tr("%1 (an earlier run): %2").arg(shown_source_, text)
                                          : text);
}

void View_Coordinator::Label_Views(const QString& source, bool from_earlier_run) {
    shown_source_ = source;
    from_earlier_run_ = from_earlier_run;
    const QString note =
        from_earlier_run ? tr("%1 (an earlier run: the last one failed)").arg(source) : source;
    layout_.MSChart1->Set_Source_Note(note, from_earlier_run);
    layout_.signal_view->Set_Source_Note(note, from_earlier_run);
    layout_.statistics->Set_Source_Note(note, from_earlier_run);
}

void View_Coordinator::Give_Chart_Its_Times(const std::vector<double>& transition_times) {
    Rate_Chart& chart = *layout_.MSChart1;
    // The chart's points are transitions 2, 3, ...: the dates after the first one's.
    const auto points = static_cast<std::size_t>(chart.Model().Points().size());
    std::vector<double> times;
    if (transition_times.size() > points) {
        times.assign(transition_times.begin() + 1,
                     transition_times.begin() + 1 + static_cast<std::ptrdiff_t>(points));
    }
    chart.Set_Point_Times(std::move(times), tr("Time"));
    chart.Set_Axis_Kind(layout_.axis_time->isChecked() ? Rate_Chart::Axis_Kind::Time
                                                       : Rate_Chart::Axis_Kind::Transition);
}

void View_Coordinator::Show_Signal(const std::vector<double>& times,
                                   const std::vector<double>& values) {
    Signal_View& signal = *layout_.signal_view;
    std::vector<Signal_View::Stretch> stretches;
    stretches.reserve(outline_.Buckets().size());
    for (const Signal_Bucket& bucket : outline_.Buckets()) {
        stretches.push_back(
            {bucket.first_time, bucket.last_time, bucket.min_value, bucket.max_value});
    }
    signal.Set_Signal(std::move(stretches));
    signal.Set_Thresholds(Setting_Number(layout_.Thr_Upper->text()),
                          Setting_Number(layout_.Thr_Lower->text()));
    signal.Set_Transitions(times, values);
    signal.Show_All();
}

Signal_Records* View_Coordinator::Records_Of_Shown() {
    // After a failed run the views show an earlier capture than the current one.
    if (records_ == nullptr && !from_earlier_run_) {
        try {
            records_ = std::make_unique<Signal_Records>(
                QFile::encodeName(capture_.file).toStdString(), capture_.layout, capture_.channel);
        } catch (const Analysis_Error&) {
            return nullptr;  // the capture went away: the band stays
        }
    }
    return records_.get();
}

void View_Coordinator::Show_Signal_Detail() {
    Signal_View& signal = *layout_.signal_view;
    // Few enough records to read again on the window's thread (1.7 MB of text, 30 ms at most):
    // below this a stretch of the outline may be wider than a pixel column.
    constexpr std::int64_t Most_Detail_Records = 100000;
    const QCPRange shown = signal.xAxis->range();
    const auto& buckets = outline_.Buckets();
    const Signal_Bucket* first = nullptr;
    std::int64_t records = 0;
    bool coarse = false;
    for (const Signal_Bucket& bucket : buckets) {
        if (bucket.last_time < shown.lower || bucket.first_time > shown.upper) continue;
        if (first == nullptr) first = &bucket;
        records += bucket.records;
        coarse |= bucket.records > 1;
    }
    if (run_in_progress_() || first == nullptr || !coarse || !QFileInfo(capture_.file).isFile()) {
        signal.Set_Detail({});
        return;
    }
    Signal_Records* reader = Records_Of_Shown();
    if (reader == nullptr) {
        signal.Set_Detail({});
        return;
    }
    const auto end_of = [&buckets](std::size_t index) {
        return index + 1 < buckets.size() ? buckets[index + 1].first_offset : 0;
    };
    try {
        if (records > Most_Detail_Records) {
            signal.Set_Detail({});
            // The stretches that hold a column bound: their records, each in its own column.
            // A turn at a time, so that the window answers between them; no more in all for
            // one span than the view keeps, or a very long capture would read for ever.
            constexpr std::size_t Records_Per_Turn = std::size_t{1} << 17;
            std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> given;
            std::size_t taken = 0;
            bool more = false;
            for (const std::size_t index : signal.Unread_Stretches()) {
                if (index >= buckets.size()) continue;
                const Signal_Bucket& bucket = buckets[index];
                const auto records_there = static_cast<std::size_t>(bucket.records);
                if (reread_in_span_ + records_there > Signal_View::Most_Kept_Records) break;
                if (taken > 0 && taken + records_there > Records_Per_Turn) {
                    more = true;
                    break;
                }
                taken += records_there;
                reread_in_span_ += records_there;
                std::vector<std::pair<double, double>> points;
                points.reserve(static_cast<std::size_t>(bucket.records));
                for (const Sample& sample : reader->Read(bucket, bucket.records, end_of(index))) {
                    points.emplace_back(sample.time, sample.value);
                }
                given.emplace_back(index, std::move(points));
            }
            if (!given.empty()) signal.Set_Stretch_Records(std::move(given));
            if (more) {
                QTimer::singleShot(0, this, [this] {
                    if (!detail_timer_->isActive()) Show_Signal_Detail();
                });
            }
            return;
        }
        const std::vector<Sample> samples = reader->Read(*first, records);
        std::vector<std::pair<double, double>> points;
        points.reserve(samples.size());
        for (const Sample& sample : samples) points.emplace_back(sample.time, sample.value);
        signal.Set_Detail(points);
    } catch (const Analysis_Error&) {
        records_.reset();
        signal.Set_Detail({});  // the capture went away: the band stays
    }
}

void View_Coordinator::Show_Measurements(const Window_Run_Host& host,
                                         const Measure_Report* measured,
                                         std::optional<int> histogram_bins) {
    const std::vector<double> rates = layout_.MSChart1->All_Rates();
    static const Measure_Report nothing_found;
    layout_.statistics->Show_Measurements(measured != nullptr, Compute_Rate_Percentiles(rates),
                                          measured != nullptr ? *measured : nothing_found);
    layout_.histogram->Show(
        Compute_Rate_Histogram(rates, histogram_bins.value_or(Histogram_View::Default_Bins)));
    layout_.signal_view->Set_Rejected(host.Rejected_Times(), host.Rejected_Values());
}

void View_Coordinator::Update_Statistics() {
    whole_run_ = Compute_Rate_Statistics(layout_.MSChart1->All_Rates());
    Update_Visible_Statistics();
}

void View_Coordinator::Update_Visible_Statistics() {
    const std::vector<double> visible = layout_.MSChart1->Visible_Rates();
    // The whole run in view (the usual case after a run): its figures are known already.
    if (static_cast<std::int64_t>(visible.size()) == whole_run_.count) {
        layout_.statistics->Show(whole_run_, whole_run_);
        return;
    }
    layout_.statistics->Show(whole_run_, Compute_Rate_Statistics(visible));
}

void View_Coordinator::Show_Transition_In_Signal(qsizetype index) {
    Rate_Chart& chart = *layout_.MSChart1;
    Signal_View& signal = *layout_.signal_view;
    const auto& points = chart.Model().Points();
    if (index < 0 || index >= points.size()) return;
    layout_.signal_dock->show();
    layout_.signal_dock->raise();
    const auto n = static_cast<qint64>(points[index].key);
    const auto time = chart.Time_Of(index);
    if (signal.Is_Empty() || !time) {
        tell_(tr("Transition %1: this run gave the signal view nothing to show.").arg(n), false);
        return;
    }
    // Its interval and the next one on either side, so both neighbours are in view.
    double half_width = 0.0;
    for (qsizetype neighbour : {index - 1, index + 1}) {
        if (const auto other = chart.Time_Of(neighbour)) {
            half_width = std::max(half_width, 1.5 * std::abs(*other - *time));
        }
    }
    signal.Show_Time(*time, half_width);
    tell_(tr("Transition %1 at time %2, rate %3: cursor A marks it in the signal view.")
              .arg(n)
              .arg(QString::number(*time, 'g', 10))
              .arg(QString::number(points[index].value, 'g', 8)),
          false);
}

}  // namespace kiravo
