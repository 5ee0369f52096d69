// Times the rate chart: from the end of a run (all points written) to the chart drawn, and
// repaints while zooming and panning; then the signal view of a 100 M-record capture as the
// window's run leaves it (an outline of 2^17 to 2^18 stretches and its pyramid, 70,000
// transitions): drawn after the run, and each zoom step from the whole down to 100 records,
// pans included, with the memory the pyramid takes. Runs on any Qt
// platform; use QT_QPA_PLATFORM=offscreen on a machine without a display.
// usage: kiravo-chart-bench [POINTS...]   (default 100000 1000000 10000000)
//        kiravo-chart-bench --capture FILE  (a real run's signal view, zoomed in until its span
//                                            is read again record by record, as the window does;
//                                            at wider spans the stretches across the pixel
//                                            columns' bounds are read again, as it does too)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "analysis/extract_transitions.h"
#include "analysis/signal_records.h"
#include "bench/bench_host.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace {

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void Measure(long long points) {
    kiravo::Rate_Chart chart;
    chart.resize(800, 500);
    chart.show();
    chart.Init_MSChart1();
    for (long long n = 2; n <= points + 1; ++n) {
        const double x = static_cast<double>(n);
        chart.Write_Point(n, 1500.0 + 1000.0 * std::sin(x / 5000.0) + std::fmod(x * 7.3, 50.0));
    }
    QElapsedTimer timer;
    timer.start();
    chart.Trim(points + 1);  // hands the points to the plot, rescales, draws
    const double draw_ms = Milliseconds(timer);

    // Zoom in step by step to a tenth, then pan across: one repaint per step.
    const QCPRange full = chart.xAxis->range();
    std::vector<double> repaints;
    for (int step = 0; step < 20; ++step) {
        const double width = full.size() * std::pow(0.89, step);
        chart.xAxis->setRange(full.lower, full.lower + width);
        timer.restart();
        chart.replot(QCustomPlot::rpImmediateRefresh);
        repaints.push_back(Milliseconds(timer));
    }
    for (int step = 0; step < 20; ++step) {
        chart.xAxis->moveRange(full.size() / 40.0);
        timer.restart();
        chart.replot(QCustomPlot::rpImmediateRefresh);
        repaints.push_back(Milliseconds(timer));
    }
    double worst = 0;
    double sum = 0;
    for (double ms : repaints) {
        worst = std::max(worst, ms);
        sum += ms;
    }
    std::printf("points=%lld draw_after_run_ms=%.1f repaint_mean_ms=%.1f repaint_worst_ms=%.1f\n",
                points, draw_ms, sum / static_cast<double>(repaints.size()), worst);
}

// Shows the view and draws the whole signal in it, as after a run: how long that took.
double Draw_All(kiravo::Signal_View& view,
                const std::vector<kiravo::Signal_View::Stretch>& signal) {
    view.resize(800, 300);
    view.show();
    QElapsedTimer timer;
    timer.start();
    view.Set_Signal(signal);
    view.Set_Thresholds(4.0, 1.0);
    view.Show_All();
    view.replot(QCustomPlot::rpImmediateRefresh);
    return Milliseconds(timer);
}

// A capture of `samples` records of a 50 Hz square wave with noise, as a run's outline of
// `stretches` buckets gives it to the view.
void Measure_Signal_View(long long samples, int stretches, int transitions) {
    std::vector<kiravo::Signal_View::Stretch> outline;
    outline.reserve(static_cast<std::size_t>(stretches));
    const double seconds = static_cast<double>(samples) * 1e-6;  // 1 MS/s
    for (int i = 0; i < stretches; ++i) {
        const double first = seconds * i / stretches;
        const double last = seconds * (i + 1) / stretches;
        // Each stretch spans many periods once it is long: then it holds both levels.
        const bool spans_a_period = last - first >= 0.01;
        const bool high = std::fmod(first * 50.0, 1.0) < 0.5;
        outline.push_back({first, last, spans_a_period || !high ? -0.1 : 4.9,
                           spans_a_period || high ? 5.1 : 0.1});
    }
    std::vector<double> times;
    std::vector<double> values;
    for (int i = 0; i < transitions; ++i) {
        times.push_back(seconds * (i + 0.5) / transitions);
        values.push_back(4.9);
    }
    kiravo::Signal_View view;
    view.Set_Transitions(times, values);
    const double draw_ms = Draw_All(view, outline);
    const std::size_t pyramid_bytes = view.Pyramid().Memory_Bytes();
    // From the whole span down to 100 records, a step of 4 at a time, each with three pans.
    QElapsedTimer timer;
    double worst_zoom = 0;
    double sum = 0;
    int redraws = 0;
    for (double width = seconds; width >= 100e-6; width /= 4) {
        for (double centre : {0.5, 0.25, 0.8, 0.123}) {
            timer.restart();
            view.xAxis->setRange(seconds * centre - width / 2, seconds * centre + width / 2);
            view.replot(QCustomPlot::rpImmediateRefresh);
            const double ms = Milliseconds(timer);
            if (std::getenv("KIRAVO_BENCH_STEPS")) std::printf("width=%g ms=%.2f\n", width, ms);
            worst_zoom = std::max(worst_zoom, ms);
            sum += ms;
            ++redraws;
        }
    }
    // The outline's buckets as the run keeps them: 56 bytes each.
    const double outline_mib = static_cast<double>(stretches) * 56.0 / (1 << 20);
    std::printf(
        "signal_samples=%lld stretches=%d transitions=%d draw_after_run_ms=%.1f "
        "redraws=%d redraw_mean_ms=%.2f redraw_worst_ms=%.2f pyramid_levels=%zu "
        "pyramid_mib=%.1f outline_mib=%.1f\n",
        samples, stretches, transitions, draw_ms, redraws, sum / redraws, worst_zoom,
        view.Pyramid().Levels(), static_cast<double>(pyramid_bytes) / (1 << 20), outline_mib);
}

// A real capture: the run on every core with its outline, the signal view drawn from it, then
// zoom steps down to a span small enough to be read again record by record, as the window
// does, each step timed with its reading and its redraw.
void Measure_Signal_Of(const std::string& capture) {
    kiravo::Signal_Outline outline(std::size_t{1} << 18);  // as the window keeps it
    kiravo::Run_Options options;
    options.threads = std::max(1U, std::thread::hardware_concurrency());
    options.outline = &outline;
    kiravo::Bench_Host host;
    QElapsedTimer timer;
    timer.start();
    const kiravo::Run_Summary summary =
        kiravo::Extract_Transitions(capture, kiravo::Run_Settings{}, host, options);
    const double run_ms = Milliseconds(timer);
    std::vector<kiravo::Signal_View::Stretch> stretches;
    for (const kiravo::Signal_Bucket& b : outline.Buckets()) {
        stretches.push_back({b.first_time, b.last_time, b.min_value, b.max_value});
    }
    kiravo::Signal_View view;
    const double draw_ms = Draw_All(view, stretches);
    const auto& buckets = outline.Buckets();
    const double middle = (buckets.front().first_time + buckets.back().last_time) / 2;
    double width = buckets.back().last_time - buckets.front().first_time;
    kiravo::Signal_Records records(capture, options.layout, 0);
    double worst_ms = 0;
    double worst_redraw_ms = 0;
    double worst_reread_ms = 0;
    std::size_t detail_points = 0;
    std::size_t most_stretch_records = 0;
    for (int step = 0; step <= 12; ++step) {
        timer.restart();
        if (step == 0) {
            view.Show_All();
        } else {
            width /= 4;
            view.Show_Time(middle, width / 2);
        }
        view.replot(QCustomPlot::rpImmediateRefresh);
        const double redraw_ms = Milliseconds(timer);
        const QCPRange shown = view.xAxis->range();
        std::int64_t in_view = 0;
        const kiravo::Signal_Bucket* first = nullptr;
        for (const kiravo::Signal_Bucket& b : buckets) {
            if (b.last_time < shown.lower || b.first_time > shown.upper) continue;
            if (first == nullptr) first = &b;
            in_view += b.records;
        }
        // As the window does once the zoom settles: every record of a small span, else the
        // records of the stretches that hold a column's bound.
        QElapsedTimer reread;
        reread.start();
        std::size_t read_records = 0;
        if (first != nullptr && in_view <= 100000) {
            std::vector<std::pair<double, double>> points;
            for (const kiravo::Sample& sample : records.Read(*first, in_view)) {
                points.emplace_back(sample.time, sample.value);
            }
            read_records = points.size();
            detail_points = std::max(detail_points, points.size());
            view.Set_Detail(points);
        } else {
            view.Set_Detail({});
            std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> given;
            for (const std::size_t index : view.Unread_Stretches()) {
                const kiravo::Signal_Bucket& b = buckets[index];
                const std::uint64_t end =
                    index + 1 < buckets.size() ? buckets[index + 1].first_offset : 0;
                std::vector<std::pair<double, double>> points;
                for (const kiravo::Sample& sample : records.Read(b, b.records, end)) {
                    points.emplace_back(sample.time, sample.value);
                }
                read_records += points.size();
                given.emplace_back(index, std::move(points));
            }
            most_stretch_records = std::max(most_stretch_records, read_records);
            view.Set_Stretch_Records(std::move(given));
        }
        view.replot(QCustomPlot::rpImmediateRefresh);
        const double reread_ms = Milliseconds(reread);
        if (std::getenv("KIRAVO_BENCH_STEPS")) {
            std::printf(
                "step=%d records_in_view=%lld redraw_ms=%.2f reread_ms=%.2f "
                "records_read=%zu exact=%d\n",
                step, static_cast<long long>(in_view), redraw_ms, reread_ms, read_records,
                view.Unread_Stretches().empty() ? 1 : 0);
        }
        worst_redraw_ms = std::max(worst_redraw_ms, redraw_ms);
        worst_reread_ms = std::max(worst_reread_ms, reread_ms);
        worst_ms = std::max(worst_ms, redraw_ms + reread_ms);
    }
    std::printf(
        "capture_records=%lld run_ms=%.0f stretches=%zu draw_after_run_ms=%.1f "
        "zoom_redraw_worst_ms=%.1f reread_and_redraw_worst_ms=%.1f zoomed_total_worst_ms=%.1f "
        "most_records_reread=%zu most_bound_stretch_records_reread=%zu pyramid_mib=%.1f\n",
        static_cast<long long>(summary.records), run_ms, stretches.size(), draw_ms, worst_redraw_ms,
        worst_reread_ms, worst_ms, detail_points, most_stretch_records,
        static_cast<double>(view.Pyramid().Memory_Bytes()) / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--capture") {
        Measure_Signal_Of(argv[2]);
        return 0;
    }
    std::vector<long long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoll(argv[i]));
    if (counts.empty()) counts = {100000, 1000000, 10000000};
    for (long long points : counts) Measure(points);
    // 100 M records: the run's buckets of 256 records pass 2^18 and join to 512 (195,313).
    Measure_Signal_View(100'000'000, 195'313, 70'000);
    // The most the outline keeps, whatever the capture's length.
    Measure_Signal_View(100'000'000, 1 << 18, 70'000);
    return 0;
}
