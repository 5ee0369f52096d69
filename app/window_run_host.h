#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "analysis/run_host.h"

class QWidget;

namespace kiravo {

class Rate_Chart;

// How one run shows itself in the window, on the window's thread: its start names the window
// after the capture, its records reset the chart, its transitions go to the chart and the
// signal view, its progress to the window's progress bar, and its end trims the chart and
// words the closing message, kept for the window to show once its views are drawn. Lives for
// one run.
class Window_Run_Host : public Run_Host {
  public:
    using Progress = std::function<void(std::uint64_t consumed, std::uint64_t size)>;

    Window_Run_Host(QWidget& window, Rate_Chart& chart, Progress on_progress);

    void Run_Started(const Run_Start& start) override;
    void Records_Ready() override;
    void Transition_Found(const Run_Transition& transition) override;
    void Transition_Rejected(const Run_Rejection& rejection) override;
    bool Progress_Made(std::uint64_t consumed, std::uint64_t size) override;
    void Run_Finished(const Run_End& end) override;

    bool Title_Was_Set() const { return title_was_set_; }
    bool Chart_Was_Reset() const { return chart_was_reset_; }
    const QString& Done_Message() const { return done_message_; }
    // Every transition's date and its sample's value, the first one included, in order.
    const std::vector<double>& Transition_Times() const { return times_; }
    const std::vector<double>& Transition_Values() const { return values_; }
    // The transitions the measurements rejected: their dates and their samples' values.
    const std::vector<double>& Rejected_Times() const { return rejected_times_; }
    const std::vector<double>& Rejected_Values() const { return rejected_values_; }

  private:
    QWidget& window_;
    Rate_Chart& chart_;
    Progress on_progress_;
    bool title_was_set_ = false;
    bool chart_was_reset_ = false;
    QString done_message_;
    std::vector<double> times_;
    std::vector<double> values_;
    std::vector<double> rejected_times_;
    std::vector<double> rejected_values_;
};

}  // namespace kiravo
