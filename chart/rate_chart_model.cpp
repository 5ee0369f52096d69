#include "chart/rate_chart_model.h"

#include <algorithm>

namespace kiravo {

void Rate_Chart_Model::Write_Point(std::int64_t row, double scaled_rate) {
    points_.append(QCPGraphData(static_cast<double>(row), scaled_rate));
}

void Rate_Chart_Model::Trim(std::int64_t row_count) {
    const double last_row = static_cast<double>(row_count);
    const auto keep_end =
        std::upper_bound(points_.begin(), points_.end(), last_row,
                         [](double row, const QCPGraphData& point) { return row < point.key; });
    points_.erase(keep_end, points_.end());
}

}  // namespace kiravo
