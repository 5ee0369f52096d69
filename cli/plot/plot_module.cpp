#include "cli/plot/plot_module.h"

#include <QApplication>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "chart/chart_export.h"
#include "chart/rate_chart.h"

extern "C" __attribute__((visibility("default"))) int Kiravo_Plot_Rates(
    const char* path, const double* scaled_rates, std::size_t count, bool complete, int width,
    int height, char* message, std::size_t message_size) {
    // A file needs no screen: the offscreen platform draws the same chart with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes on the platform it runs on (no runtime folder, fonts) mean nothing to a user
    // who asked for a file; a failure to write it comes back in `message`.
    const QtMessageHandler previous_handler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            }
        });
    static int argc = 1;
    static char name[] = "kiravo-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    std::string problem;
    {
        kiravo::Rate_Chart chart;
        chart.resize(width, height);
        chart.Init_MSChart1();
        for (std::size_t i = 0; i < count; ++i) {
            chart.Write_Point(static_cast<std::int64_t>(i) + 2, scaled_rates[i]);
        }
        if (complete) {
            chart.Trim(static_cast<std::int64_t>(count) + (count > 0 ? 1 : 0));
        } else {
            chart.Show_Points_So_Far();
        }
        problem = kiravo::Export_Chart(chart, QFile::decodeName(path), width, height, 1.0);
    }
    application.reset();
    qInstallMessageHandler(previous_handler);
    if (problem.empty()) return 0;
    if (message_size > 0) {
        std::strncpy(message, problem.c_str(), message_size - 1);
        message[message_size - 1] = '\0';
    }
    return 1;
}
