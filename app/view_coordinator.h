#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "analysis/core/signal_outline.h"
#include "analysis/run_statistics.h"

class QStatusBar;
class QTimer;

namespace kiravo {

struct Current_Capture;
struct Measure_Report;
class Signal_Records;
class Window_Layout;
class Window_Run_Host;

// Keeps the window's views telling one story: the rate chart, the signal view, the statistics
// and the histogram show one run's figures, labelled with whose they are; their cursors read
// out together; rates against time and the signal share their time axis; a click on a rate
// shows its transition in the signal; a zoom of the signal reads the capture's records again
// for the span shown. The layout's widgets, `capture` and `status` must outlive it.
class View_Coordinator : public QObject {
    Q_OBJECT

  public:
    // `tell` puts a line in the window's summary (warning: marked as one); `run_in_progress`
    // says whether a run reads (the capture is not read again under it).
    View_Coordinator(Window_Layout& layout, const Current_Capture& capture, QStatusBar& status,
                     std::function<void(const QString& text, bool warning)> tell,
                     std::function<bool()> run_in_progress, QObject* parent = nullptr);
    ~View_Coordinator() override;

    // A run starts: the last run's cursors measured the last run's figures.
    void Forget_Cursors();
    // A run has reset the chart: its signal replaces the one shown (none when the run was
    // abandoned, whose outline is still its own to write).
    void Take_Signal(Signal_Outline* outline);
    // Every view shows what the run told `host`, labelled with `source`. `measured`: what its
    // measurements found, nullptr where it made none that may be shown; `histogram_bins`: as the
    // run was given.
    void Show_Run(const Window_Run_Host& host, const Measure_Report* measured,
                  std::optional<int> histogram_bins, const QString& source);
    // A run failed before it reset the chart: the views keep their figures, as an earlier run's.
    void Mark_As_Earlier_Run();
    // The capture whose figures the views show, and whether they are an earlier run's.
    const QString& Shown_Source() const { return shown_source_; }
    bool From_Earlier_Run() const { return from_earlier_run_; }

  private:
    void Connect_Views();
    void Label_Views(const QString& source, bool from_earlier_run);
    void Show_Hover_Text(const QString& text);
    void Show_Cursors();
    void Give_Chart_Its_Times(const std::vector<double>& transition_times);
    void Show_Signal(const std::vector<double>& times, const std::vector<double>& values);
    // Reads every record of the span the signal view shows again, where the outline holds only
    // each stretch's extremes and the span is small enough to draw record by record; else the
    // records of the stretches across its pixel columns' bounds, for each column's true extremes.
    void Show_Signal_Detail();
    // The capture shown, kept open to read its records again; nullptr where it cannot be.
    Signal_Records* Records_Of_Shown();
    void Show_Measurements(const Window_Run_Host& host, const Measure_Report* measured,
                           std::optional<int> histogram_bins);
    void Update_Statistics();
    void Update_Visible_Statistics();
    void Show_Transition_In_Signal(qsizetype index);

    Window_Layout& layout_;
    const Current_Capture& capture_;
    QStatusBar& status_;
    std::function<void(const QString&, bool)> tell_;
    std::function<bool()> run_in_progress_;
    QTimer* statistics_timer_ = nullptr;
    QTimer* detail_timer_ = nullptr;
    Signal_Outline outline_;
    std::unique_ptr<Signal_Records> records_;  // of the capture whose signal is shown
    std::size_t reread_in_span_ = 0;           // records read again for the span shown
    Rate_Statistics whole_run_;                // figured once a run, the visible span at each zoom
    QString shown_source_;
    bool from_earlier_run_ = false;
    bool syncing_time_ = false;  // one time axis follows the other
};

}  // namespace kiravo
