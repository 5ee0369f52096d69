#include "analysis/run_statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiravo {

namespace {

std::optional<double> Finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

Rate_Statistics Compute_Rate_Statistics(std::span<const double> scaled_rates) {
    Rate_Statistics statistics;
    statistics.count = static_cast<std::int64_t>(scaled_rates.size());
    if (scaled_rates.empty()) return statistics;

    // Welford's running mean and squared deviations: no sum of all the rates is ever formed,
    // so large rates do not overflow it and small ones are not lost in it. The rates are taken
    // in units of a power of two near the largest, which changes no digit of any result, so
    // that the squares do not overflow where the deviation itself is in range.
    const auto [low, high] = std::minmax_element(scaled_rates.begin(), scaled_rates.end());
    const double largest = std::max(std::fabs(*low), std::fabs(*high));
    const int exponent = largest > 0.0 && std::isfinite(largest) ? std::ilogb(largest) : 0;
    double mean = 0.0;
    double squares = 0.0;
    double count = 0.0;
    for (const double scaled_rate : scaled_rates) {
        const double rate = std::ldexp(scaled_rate, -exponent);
        count += 1.0;
        const double delta = rate - mean;
        mean += delta / count;
        squares += delta * (rate - mean);
    }
    statistics.min = Finite(*low);
    statistics.max = Finite(*high);
    statistics.mean = Finite(std::ldexp(mean, exponent));
    if (scaled_rates.size() >= 2) {
        statistics.stdev = Finite(std::ldexp(std::sqrt(squares / (count - 1.0)), exponent));
    }

    std::vector<double> sorted(scaled_rates.begin(), scaled_rates.end());
    const std::size_t middle = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle),
                     sorted.end());
    double median = sorted[middle];
    if (sorted.size() % 2 == 0) {
        const double below =
            *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle));
        // Halved first: the sum of two large rates may overflow where their mean does not.
        median = below / 2.0 + median / 2.0;
    }
    statistics.median = Finite(median);
    return statistics;
}

}  // namespace kiravo
