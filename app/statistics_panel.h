#pragma once

#include <QWidget>

#include "analysis/run_statistics.h"

class QLabel;
class QTableWidget;

namespace kiravo {

// The scaled rates' count, extremes, mean, median and deviation, for the whole run and for the
// span the rate chart shows, side by side; below them the cursors' readout. The figures come
// from Compute_Rate_Statistics, as kiravo-cli --json prints them.
class Statistics_Panel : public QWidget {
    Q_OBJECT

  public:
    explicit Statistics_Panel(QWidget* parent = nullptr);

    void Show(const Rate_Statistics& whole_run, const Rate_Statistics& visible_span);
    void Show_Cursors(const QString& readout);
    // The text of a cell, as the user sees it: row "count", "min", ...; column 0 or 1.
    QString Cell(int row, int column) const;

  private:
    QTableWidget* table_ = nullptr;
    QLabel* cursors_ = nullptr;
};

}  // namespace kiravo
