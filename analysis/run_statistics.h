#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kiravo {

// Count, extremes, mean, median and sample standard deviation of a run's scaled rates; the
// window's statistics panel and kiravo-cli --json show these same figures.
struct Rate_Statistics {
    std::int64_t count = 0;
    // Empty when there is no rate (and the deviation also with a single one) or when the figure
    // is beyond the 64-bit range: never NaN or an infinity.
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> mean;
    std::optional<double> median;  // of an even count, the mean of the two middle rates
    std::optional<double> stdev;   // with n - 1
};

Rate_Statistics Compute_Rate_Statistics(std::span<const double> scaled_rates);

}  // namespace kiravo
