// Times the rate chart: from the end of a run (all points written) to the chart drawn, and
// repaints while zooming and panning. Runs on any Qt platform; use QT_QPA_PLATFORM=offscreen
// on a machine without a display.
// usage: kiravo-chart-bench [POINTS...]   (default 100000 1000000 10000000)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "chart/rate_chart.h"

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

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<long long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoll(argv[i]));
    if (counts.empty()) counts = {100000, 1000000, 10000000};
    for (long long points : counts) Measure(points);
    return 0;
}
