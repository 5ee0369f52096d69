#include "analysis/run_statistics.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kiravo {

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
        if (pivot == wanted_end || (pivot != wanted && middle - *(pivot - 1) < *pivot - middle)) {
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

// Fewer rates than this are selected in a copy of them all; more are first counted into
// buckets of equal width, so that only the buckets that hold a wanted place are selected in.
constexpr std::size_t Bucketed_Rates = std::size_t{1} << 14;
constexpr std::size_t Buckets = std::size_t{1} << 12;

// The rates at the sorted places `wanted` (increasing, distinct), in `found`.
void Rates_At_Places(std::span<const double> rates, std::span<const std::size_t> wanted,
                     std::span<double> found) {
    const auto select_in_copy = [&] {
        std::vector<double> copy(rates.begin(), rates.end());
        Select_Places(copy.data(), copy.data() + copy.size(), 0, wanted.data(),
                      wanted.data() + wanted.size());
        for (std::size_t w = 0; w < wanted.size(); ++w) found[w] = copy[wanted[w]];
    };
    if (rates.size() < Bucketed_Rates) return select_in_copy();
    double low = rates[0];
    double high = rates[0];
    for (const double rate : rates) {
        low = std::min(low, rate);
        high = std::max(high, rate);
    }
    const double width = high - low;
    if (!(width > 0.0) || !std::isfinite(width)) return select_in_copy();
    // Each step of this map is monotonic (a difference, a product by a positive number, a
    // truncation), so a bucket holds the rates of a run of sorted places.
    const double scale = static_cast<double>(Buckets) / width;
    const auto bucket_of = [&](double rate) {
        // Through a signed integer: the place is far below its range, and its conversion is
        // one instruction where an unsigned one takes several.
        return std::min(Buckets - 1,
                        static_cast<std::size_t>(static_cast<std::int64_t>((rate - low) * scale)));
    };
    std::vector<std::size_t> counts(Buckets, 0);
    for (const double rate : rates) ++counts[bucket_of(rate)];
    // The bucket of each wanted place, its first place and where its rates are gathered.
    constexpr std::uint16_t Unwanted = 0xFFFF;
    std::vector<std::uint16_t> gathered_as(Buckets, Unwanted);
    std::vector<std::size_t> first_place_of(wanted.size());
    std::vector<std::uint16_t> gathering_of(wanted.size());
    std::vector<std::vector<double>> gathered;
    std::size_t bucket = 0;
    std::size_t first_place = 0;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        while (first_place + counts[bucket] <= wanted[w]) first_place += counts[bucket++];
        if (gathered_as[bucket] == Unwanted) {
            gathered_as[bucket] = static_cast<std::uint16_t>(gathered.size());
            gathered.emplace_back().reserve(counts[bucket]);
        }
        first_place_of[w] = first_place;
        gathering_of[w] = gathered_as[bucket];
    }
    for (const double rate : rates) {
        const std::uint16_t into = gathered_as[bucket_of(rate)];
        if (into != Unwanted) gathered[into].push_back(rate);
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        std::vector<double>& in = gathered[gathering_of[w]];
        const auto place = in.begin() + static_cast<std::ptrdiff_t>(wanted[w] - first_place_of[w]);
        std::nth_element(in.begin(), place, in.end());
        found[w] = *place;
    }
}

// The median by the same selection: only the rates near the middle are copied and selected in,
// where a copy of them all was most of a plain run's statistics.
double Median_Of(std::span<const double> rates) {
    const std::size_t middle = rates.size() / 2;
    if (rates.size() % 2 == 1) {
        const std::array<std::size_t, 1> wanted{middle};
        std::array<double, 1> found{};
        Rates_At_Places(rates, wanted, found);
        return found[0];
    }
    const std::array<std::size_t, 2> wanted{middle - 1, middle};
    std::array<double, 2> found{};
    Rates_At_Places(rates, wanted, found);
    // Halved first: the sum of two large rates may overflow where their mean does not.
    return found[0] / 2.0 + found[1] / 2.0;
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
    // A product by a power of two is the same exact scaling when that power is itself a normal
    // number (a call of ldexp a rate was a tenth of a plain run's statistics).
    const double unit = std::ldexp(1.0, -exponent);
    const bool exact_product = std::isnormal(unit);
    double mean = 0.0;
    double squares = 0.0;
    double count = 0.0;
    for (const double scaled_rate : scaled_rates) {
        const double rate = exact_product ? scaled_rate * unit : std::ldexp(scaled_rate, -exponent);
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

    statistics.median = Finite_Or_None(Median_Of(scaled_rates));
    return statistics;
}

Rate_Percentiles Compute_Rate_Percentiles(std::span<const double> scaled_rates) {
    Rate_Percentiles percentiles;
    if (scaled_rates.empty()) return percentiles;
    // Only the ranks either side of each percentile are selected, and only among the rates
    // that lie near them: a sort of every rate took 5 ms of a 40 ms run on 70,000 rates, and a
    // selection for each rank over all that lay above the last one a tenth of a run with every
    // measurement on.
    const std::size_t last = scaled_rates.size() - 1;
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
    std::array<double, places.size()> at_unique{};
    Rates_At_Places(scaled_rates, std::span(unique.data(), unique_count),
                    std::span(at_unique.data(), unique_count));
    const auto rate_at = [&](std::size_t place) {
        return at_unique[static_cast<std::size_t>(
            std::lower_bound(unique.begin(),
                             unique.begin() + static_cast<std::ptrdiff_t>(unique_count), place) -
            unique.begin())];
    };
    std::array<std::optional<double>, Percents.size()> found;
    for (std::size_t p = 0; p < Percents.size(); ++p) {
        const double rank = Percents[p] / 100.0 * static_cast<double>(last);
        const std::size_t below = places[2 * p];
        const double low = rate_at(below);
        const double high = below < last ? rate_at(below + 1) : low;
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
    // The first guess by a product: the edges as written decide in the end, so a guess one off
    // costs a step and no more, where a division a rate cost more than the rest of its count.
    const double per_width = 1.0 / width;
    const bool by_product = std::isfinite(per_width);
    for (const double rate : scaled_rates) {
        std::size_t bin = count - 1;
        if (width > 0.0) {
            const double place = by_product ? (rate - low) * per_width : (rate - low) / width;
            bin = std::min(count - 1, static_cast<std::size_t>(static_cast<std::int64_t>(place)));
            // The division may round across an edge: the edges as written decide.
            while (bin > 0 && rate < histogram.edges[bin]) --bin;
            while (bin + 1 < count && rate >= histogram.edges[bin + 1]) ++bin;
        }
        ++histogram.counts[bin];
    }
    return histogram;
}

}  // namespace kiravo
