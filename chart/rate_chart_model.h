#pragma once

#include <cstdint>

#include <qcustomplot.h>
#include <QVector>

namespace kiravo {

// The points of one run: row n holds transition n across and its scaled rate up. Rows that no
// run wrote (row 1 always) hold no point, so they draw nothing. Points arrive in increasing
// row order, which keeps the model sorted for the plot without any sorting.
class Rate_Chart_Model {
  public:
    void Reset() { points_.clear(); }
    void Write_Point(std::int64_t row, double scaled_rate);
    // Drops every row above `row_count`.
    void Trim(std::int64_t row_count);

    // Shares the points with the plot without copying them.
    const QVector<QCPGraphData>& Points() const { return points_; }

  private:
    QVector<QCPGraphData> points_;
};

}  // namespace kiravo
