#pragma once

#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QString>

#include "analysis/run_host.h"

class QProgressDialog;
class QWidget;

namespace kiravo {

class Dialogs;
class Rate_Chart;

// How one run shows itself in the window: the title, the chart, a progress dialog with Cancel
// on long runs, and the closing message, in a box or (for a run again with changed settings)
// kept for the window's summary line. Lives for one run.
class Window_Run_Host : public Run_Host {
  public:
    enum class Done_Report { Box, Kept };

    Window_Run_Host(QWidget& window, Rate_Chart& chart, Dialogs& dialogs,
                    const QString& capture_name, Done_Report done_report);
    ~Window_Run_Host() override;

    void Set_Title(const std::string& title) override;
    void Reset_Chart() override;
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Write_Transition(std::int64_t transition_number, double time, double value,
                          double scaled_rate) override;
    void First_Transition(double time, double value) override;
    void Trim_Chart(std::int64_t transition_count) override;
    void Show_Done(const std::string& message) override;
    bool Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) override;

    // Ends the progress dialog; it must be gone before any other box shows.
    void Close_Progress();
    bool Chart_Was_Reset() const { return chart_was_reset_; }
    const QString& Done_Message() const { return done_message_; }
    // Every transition's date and its sample's value, the first one included, in order.
    const std::vector<double>& Transition_Times() const { return times_; }
    const std::vector<double>& Transition_Values() const { return values_; }

  private:
    QWidget& window_;
    Rate_Chart& chart_;
    Dialogs& dialogs_;
    std::unique_ptr<QProgressDialog> progress_;
    QElapsedTimer clock_;
    bool chart_was_reset_ = false;
    Done_Report done_report_;
    QString done_message_;
    std::vector<double> times_;
    std::vector<double> values_;
};

}  // namespace kiravo
