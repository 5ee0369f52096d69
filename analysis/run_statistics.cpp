#include "analysis/run_statistics.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <array>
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
    // A product by a power of two is the same exact scaling when that power is itself a normal
    // number (a call of ldexp a rate was a tenth of a plain run's statistics).
    const double unit = std::ldexp(1.0, -exponent);
    const bool exact_product = std::isnormal(unit);
    double mean = 0.0;
    double squares = 0.0;
    double count = 0.0;
    for (const double scaled_rate : scaled_rates) {
        const double rate =
            exact_product ? scaled_rate * unit : std::ldexp(scaled_rate, -exponent);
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

namespace {

// Puts the rates at the sorted places `wanted` (increasing, each in [first, last) counted from
// `base`) where a sort would, by selection: each step selects the wanted place nearest the
// middle of its range and goes on in the two sides, so that the pairs of nearby places cost
// little more than one, and the ranges without a wanted place are never touched.
void Select_Places(double* first, double* last, std::size_t base, const std::size_t* wanted,
                   const std::size_t* wanted_end) {
    while (wanted != wanted_end) {
        const std::size_t size = static_cast<std::size_t>(last - first);
        const std::size_t middle = base + size / 2;
        const std::size_t* pivot = std::lower_bound(wanted, wanted_end, middle);
        if (pivot == wanted_end ||
            (pivot != wanted && middle - *(pivot - 1) < *pivot - middle)) {
            --pivot;
        }
        double* place = first + (*pivot - base);
        std::nth_element(first, place, last);
        Select_Places(first, place, base, wanted, pivot);
        first = place + 1;
        base = *pivot + 1;
        wanted = pivot + 1;
    }
}

}  // namespace

Rate_Percentiles Compute_Rate_Percentiles(std::span<const double> scaled_rates) {
    Rate_Percentiles percentiles;
    if (scaled_rates.empty()) return percentiles;
    // Only the ranks either side of each percentile are selected, all in one pass of nested
    // selections: a sort of every rate took 5 ms of a 40 ms run on 70,000 rates, and a
    // selection for each rank over all that lay above the last one about twice this.
    std::vector<double> rates(scaled_rates.begin(), scaled_rates.end());
    const std::size_t last = rates.size() - 1;
    constexpr std::array<double, 4> Percents{1.0, 5.0, 95.0, 99.0};
    std::array<std::size_t, 2 * Percents.size()> places{};
    for (std::size_t p = 0; p < Percents.size(); ++p) {
        const double rank = Percents[p] / 100.0 * static_cast<double>(last);
        const auto below = static_cast<std::size_t>(std::floor(rank));
        places[2 * p] = below;
        places[2 * p + 1] = std::min(below + 1, last);
    }
    // Few rates put the places of one percentile beyond those of the next.
    std::array<std::size_t, places.size()> unique = places;
    std::sort(unique.begin(), unique.end());
    const auto unique_count =
        static_cast<std::size_t>(std::unique(unique.begin(), unique.end()) - unique.begin());
    Select_Places(rates.data(), rates.data() + rates.size(), 0, unique.data(),
                  unique.data() + unique_count);
    std::array<std::optional<double>, Percents.size()> found;
    for (std::size_t p = 0; p < Percents.size(); ++p) {
        const double rank = Percents[p] / 100.0 * static_cast<double>(last);
        const std::size_t below = places[2 * p];
        const double low = rates[below];
        const double high = below < last ? rates[below + 1] : low;
        const double share = rank - static_cast<double>(below);
        // Weighted apart: the sum of two large rates may overflow where the result does not.
        found[p] = Finite_Or_None(low * (1.0 - share) + high * share);
    }
    percentiles.p1 = found[0];
    percentiles.p5 = found[1];
    percentiles.p95 = found[2];
    percentiles.p99 = found[3];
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
