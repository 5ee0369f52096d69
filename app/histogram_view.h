#pragma once

#include <qcustomplot.h>

#include "analysis/run_statistics.h"

namespace kiravo {

// The histogram of a run's scaled rates as bars, one per bin, their counts up. The bins come
// from Compute_Rate_Histogram, as kiravo-cli --histogram gives them.
class Histogram_View : public QCustomPlot {
    Q_OBJECT

  public:
    // Bins shown when the Measure group asks for none.
    static constexpr int Default_Bins = 20;

    explicit Histogram_View(QWidget* parent = nullptr);

    void Show(const Rate_Histogram& histogram);
    const Rate_Histogram& Shown() const { return shown_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QCPBars* bars_ = nullptr;
    QCPItemText* empty_note_ = nullptr;
    Rate_Histogram shown_;
};

}  // namespace kiravo
