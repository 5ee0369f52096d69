#include "analysis/run_statistics.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiravo {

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
    statistics.min = Finite_Or_None(*low);
    statistics.max = Finite_Or_None(*high);
    statistics.mean = Finite_Or_None(std::ldexp(mean, exponent));
    if (scaled_rates.size() >= 2) {
        statistics.stdev = Finite_Or_None(std::ldexp(std::sqrt(squares / (count - 1.0)), exponent));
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
    statistics.median = Finite_Or_None(median);
    return statistics;
}

Rate_Percentiles Compute_Rate_Percentiles(std::span<const double> scaled_rates) {
    Rate_Percentiles percentiles;
    if (scaled_rates.empty()) return percentiles;
    // Each rank by selection, in increasing order, each within what lies above the one before:
    // a sort of every rate took 5 ms of a 40 ms run on 70,000 rates.
    std::vector<double> rates(scaled_rates.begin(), scaled_rates.end());
    const std::size_t last = rates.size() - 1;
    auto from = rates.begin();
    const auto at = [&](double percent) {
        const double rank = percent / 100.0 * static_cast<double>(last);
        const auto below = static_cast<std::size_t>(std::floor(rank));
        const auto place = rates.begin() + static_cast<std::ptrdiff_t>(below);
        std::nth_element(from, place, rates.end());
        from = place;
        const double low = *place;
        const double high = below < last ? *std::min_element(place + 1, rates.end()) : low;
        const double share = rank - static_cast<double>(below);
        // Weighted apart: the sum of two large rates may overflow where the result does not.
        return Finite_Or_None(low * (1.0 - share) + high * share);
    };
    percentiles.p1 = at(1.0);
    percentiles.p5 = at(5.0);
    percentiles.p95 = at(95.0);
    percentiles.p99 = at(99.0);
    return percentiles;
}

Rate_Histogram Compute_Rate_Histogram(std::span<const double> scaled_rates, int bins) {
    Rate_Histogram histogram;
    if (scaled_rates.empty() || bins < 1) return histogram;
    const auto [low_at, high_at] = std::minmax_element(scaled_rates.begin(), scaled_rates.end());
    const double low = *low_at;
    const double high = *high_at;
    const auto count = static_cast<std::size_t>(bins);
    histogram.edges.resize(count + 1);
    for (std::size_t k = 0; k <= count; ++k) {
        const double share = static_cast<double>(k) / static_cast<double>(count);
        histogram.edges[k] = k == count ? high : low + (high - low) * share;
    }
    histogram.counts.assign(count, 0);
    const double width = (high - low) / static_cast<double>(count);
    for (const double rate : scaled_rates) {
        std::size_t bin = count - 1;
        if (width > 0.0) {
            bin = std::min(count - 1, static_cast<std::size_t>((rate - low) / width));
            // The division may round across an edge: the edges as written decide.
            while (bin > 0 && rate < histogram.edges[bin]) --bin;
            while (bin + 1 < count && rate >= histogram.edges[bin + 1]) ++bin;
        }
        ++histogram.counts[bin];
    }
    return histogram;
}

}  // namespace kiravo
