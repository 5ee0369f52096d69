#pragma once

#include <QWidget>

#include "analysis/run_statistics.h"

class QLabel;
class QTableWidget;

namespace kiravo {

struct Measure_Report;

// The scaled rates' count, extremes, mean, median and deviation, for the whole run and for the
// span the rate chart shows, side by side; below them the cursors' readout. The figures come
// from Compute_Rate_Statistics, as kiravo-cli --json prints them.
class Statistics_Panel : public QWidget {
    Q_OBJECT

  public:
    explicit Statistics_Panel(QWidget* parent = nullptr);

    void Show(const Rate_Statistics& whole_run, const Rate_Statistics& visible_span);
    // Below the rates' figures, when the run measured (a Measure option was given): the
    // percentiles, the jitter and time interval error, the rejected count, and the duty cycle
    // and the gaps when they were looked for; the same figures as kiravo-cli's JSON. Not
    // `shown`: the table is hidden.
    void Show_Measurements(bool shown, const Rate_Percentiles& percentiles,
                           const Measure_Report& found);
    // A measurement's text by its key in kiravo-cli's JSON ("rates.p99", "jitter.tie_rms",
    // "rejected.count", "duty.high.mean", "gaps.count", ...); empty when it is not shown.
    QString Measurement(const QString& key) const;
    void Show_Cursors(const QString& readout);
    // Names the capture whose rates the figures are of; an earlier run's in a warning colour.
    void Set_Source_Note(const QString& source, bool from_earlier_run);
    QString Source_Note_Text() const;
    // The text of a figure as the user sees it: `figure` 0 to 5 for count, min, max, mean,
    // median, std dev; `span` 0 for the whole run, 1 for the visible span.
    QString Cell(int figure, int span) const;
    // The table as tab-separated text with its headers; Ctrl+C on the table copies it.
    QString As_Text() const;
    QWidget* Table() const;

  private:
    QTableWidget* table_ = nullptr;
    QTableWidget* measurements_ = nullptr;
    QLabel* cursors_ = nullptr;
    QLabel* source_ = nullptr;
};

}  // namespace kiravo
