#include "app/window_run_host.h"

#include <utility>

#include <QWidget>

#include "chart/rate_chart.h"

namespace kiravo {

Window_Run_Host::Window_Run_Host(QWidget& window, Rate_Chart& chart, Progress on_progress)
    : window_(window), chart_(chart), on_progress_(std::move(on_progress)) {}

void Window_Run_Host::Set_Title(const std::string& title) {
    window_.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    title_was_set_ = true;
}

void Window_Run_Host::Reset_Chart() {
    chart_.Init_MSChart1();
    times_.clear();
    values_.clear();
    rejected_times_.clear();
    rejected_values_.clear();
    chart_was_reset_ = true;
}

void Window_Run_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    chart_.Write_Point(transition_number, scaled_rate);
}

void Window_Run_Host::Write_Transition(std::int64_t transition_number, double time, double value,
                                       double scaled_rate) {
    times_.push_back(time);
    values_.push_back(value);
    chart_.Write_Point(transition_number, scaled_rate);
}

void Window_Run_Host::First_Transition(double time, double value) {
    times_.push_back(time);
    values_.push_back(value);
}

void Window_Run_Host::Rejected_Transition(double time, double value, const char* reason) {
    (void)reason;  // the counts by reason are the statistics'
    rejected_times_.push_back(time);
    rejected_values_.push_back(value);
}

void Window_Run_Host::Trim_Chart(std::int64_t transition_count) {
    chart_.Trim(transition_count);
}

void Window_Run_Host::Show_Done(const std::string& message) {
    done_message_ = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

bool Window_Run_Host::Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) {
    if (on_progress_) on_progress_(consumed, size);
    return true;
}

}  // namespace kiravo
