#include "app/window_run_host.h"

#include <utility>

#include <QWidget>

#include "chart/rate_chart.h"

namespace kiravo {

Window_Run_Host::Window_Run_Host(QWidget& window, Rate_Chart& chart, Progress on_progress)
    : window_(window), chart_(chart), on_progress_(std::move(on_progress)) {}

void Window_Run_Host::Run_Started(const Run_Start& start) {
    window_.setWindowTitle(QString::fromStdString(start.file_name));
    title_was_set_ = true;
}

void Window_Run_Host::Records_Ready() {
    chart_.Init_MSChart1();
    times_.clear();
    values_.clear();
    rejected_times_.clear();
    rejected_values_.clear();
    chart_was_reset_ = true;
}

void Window_Run_Host::Transition_Found(const Run_Transition& transition) {
    times_.push_back(transition.time);
    values_.push_back(transition.value);
    if (transition.rated) chart_.Write_Point(transition.number, transition.scaled_rate);
}

void Window_Run_Host::Transition_Rejected(const Run_Rejection& rejection) {
    // the counts by reason are the statistics'
    rejected_times_.push_back(rejection.time);
    rejected_values_.push_back(rejection.value);
}

bool Window_Run_Host::Progress_Made(std::uint64_t consumed, std::uint64_t size) {
    if (on_progress_) on_progress_(consumed, size);
    return true;
}

void Window_Run_Host::Run_Finished(const Run_End& end) {
    chart_.Trim(end.transitions);
    // The word stays singular for every count.
    done_message_ = QStringLiteral("Done, %1 transition extracted").arg(end.transitions);
}

}  // namespace kiravo
