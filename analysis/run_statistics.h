#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The 1st, 5th, 95th and 99th percentiles of the rates, each between the two nearest ranks,
// linearly (rank p / 100 * (count - 1) from 0 in the sorted rates); empty without rates.
struct Rate_Percentiles {
    std::optional<double> p1;
    std::optional<double> p5;
    std::optional<double> p95;
    std::optional<double> p99;
};

Rate_Percentiles Compute_Rate_Percentiles(std::span<const double> scaled_rates);

// `bins` equal bins from the least rate to the greatest: bins + 1 edges, each bin holding the
// rates from its lower edge up to (not including) its upper one, the last one its upper edge
// too. All rates equal: every one is in the last bin. No rates: no edges and no counts.
struct Rate_Histogram {
    std::vector<double> edges;
    std::vector<std::int64_t> counts;
};

Rate_Histogram Compute_Rate_Histogram(std::span<const double> scaled_rates, int bins);

}  // namespace kiravo
