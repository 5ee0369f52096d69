#include "analysis/detect/edge_qualifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kiravo {

namespace {

// The median of `Count` rates, sorted in a copy by a network of compare-exchanges (odd-even
// transposition: Count rounds), which unrolls for a count known when compiled and takes no
// branch. A sorted copy kept up by moves cost more than this in mispredicted branches.
template <std::size_t Count>
double Ranked_Median(const double* rates) {
    if constexpr (Count == 5) {
        // The default window's median without sorting: the larger of the pairs' smaller ones
        // and the smaller of their larger ones bound it, and the fifth rate is placed between
        // them (six comparisons where the sort takes ten; the same rate is chosen).
        const double low = std::max(std::min(rates[0], rates[1]), std::min(rates[2], rates[3]));
        const double high = std::min(std::max(rates[0], rates[1]), std::max(rates[2], rates[3]));
        return std::max(std::min(rates[4], low), std::min(std::max(rates[4], low), high));
    }
    std::array<double, Count> sorted{};
    std::copy(rates, rates + Count, sorted.begin());
    for (std::size_t round = 0; round < Count; ++round) {
        for (std::size_t i = round % 2; i + 1 < Count; i += 2) {
            const double low = std::min(sorted[i], sorted[i + 1]);
            const double high = std::max(sorted[i], sorted[i + 1]);
            sorted[i] = low;
            sorted[i + 1] = high;
        }
    }
    constexpr std::size_t Middle = Count / 2;
    if constexpr (Count == 0) {
        return 0.0;
    } else if constexpr (Count % 2 == 1) {
        return sorted[Middle];
    } else {
        return sorted[Middle - 1] / 2.0 + sorted[Middle] / 2.0;
    }
}

template <std::size_t... Count>
constexpr std::array<double (*)(const double*), sizeof...(Count)> Ranked_Medians_Of(
    std::index_sequence<Count...> /*counts*/) {
    return {&Ranked_Median<Count>...};
}

// By count, from 0 (never asked for) to the longest ranked window.
constexpr auto Ranked_Medians =
    Ranked_Medians_Of(std::make_index_sequence<Edge_Qualifier::Ranked_Window + 1>());

}  // namespace

Edge_Qualifier::Edge_Qualifier(const Measure_Options& options, double multiplier)
    : holdoff_(options.holdoff),
      max_rate_(options.max_rate),
      min_rate_(options.min_rate),
      step_window_(static_cast<std::size_t>(std::max(options.step_window, 1))),
      multiplier_(multiplier) {
    if (options.max_step_percent) {
        max_step_ = *options.max_step_percent / 100.0;
        recent_.assign(step_window_, 0.0);
        sorted_.assign(step_window_, 0.0);
    }
}

void Edge_Qualifier::Restart() {
    last_time_.reset();
    remembered_ = 0;
    oldest_ = 0;
}

void Edge_Qualifier::Remember_Rate(double rate) {
    std::size_t count = remembered_;
    if (count == step_window_) {
        const double oldest = recent_[oldest_];
        recent_[oldest_] = rate;
        oldest_ = oldest_ + 1 == step_window_ ? 0 : oldest_ + 1;
        if (step_window_ <= Ranked_Window) return;
        // The sorted copy follows the ring: out goes the oldest, in the newest, in its place.
        double* sorted = sorted_.data();
        auto at =
            static_cast<std::size_t>(std::lower_bound(sorted, sorted + count, oldest) - sorted);
        for (; at + 1 < count; ++at) sorted[at] = sorted[at + 1];
        --count;
    } else {
        recent_[count] = rate;
        remembered_ = count + 1;
        if (step_window_ <= Ranked_Window) return;
    }
    double* sorted = sorted_.data();
    std::size_t at = count;
    for (; at > 0 && sorted[at - 1] > rate; --at) sorted[at] = sorted[at - 1];
    sorted[at] = rate;
    remembered_ = count + 1;
}

double Edge_Qualifier::Median_Of_Recent() const {
    const std::size_t middle = remembered_ / 2;
    if (step_window_ > Ranked_Window) {
        if (remembered_ % 2 == 1) return sorted_[middle];
        return sorted_[middle - 1] / 2.0 + sorted_[middle] / 2.0;
    }
    return Ranked_Medians[remembered_](recent_.data());
}

Edge_Qualifier::Verdict Edge_Qualifier::Judge(double time) {
    if (!last_time_) {
        last_time_ = time;
        return Verdict::Accepted;
    }
    const double interval = time - *last_time_;
    if (holdoff_ && interval < *holdoff_) return Verdict::Holdoff;
    // The scaled rate as the run computes it; a zero interval is left to the run to report.
    const double rate = multiplier_ / interval;
    if (max_rate_ && std::fabs(rate) > *max_rate_) return Verdict::Max_Rate;
    if (min_rate_ && std::fabs(rate) < *min_rate_) {
        last_time_ = time;
        remembered_ = 0;
        oldest_ = 0;
        return Verdict::Min_Rate;
    }
    if (max_step_ && remembered_ == step_window_) {
        // The default window's median in line: a call through the table cost more than it.
        const double median =
            step_window_ == 5 ? Ranked_Median<5>(recent_.data()) : Median_Of_Recent();
        if (std::fabs(rate - median) > *max_step_ * std::fabs(median)) {
            // Too slow: the interval held a missed or late edge; measured from before it, every
            // rate after it would be too slow as well. Too fast: an extra edge, passed over.
            // The recent rates stay: they are still the signal's.
            if (std::fabs(rate) < std::fabs(median)) {
                last_time_ = time;
                return Verdict::Slow_Step;
            }
            return Verdict::Max_Step;
        }
    }
    last_time_ = time;
    if (max_step_) {
        if (step_window_ > Ranked_Window) {
            Remember_Rate(rate);
        } else if (remembered_ == step_window_) {
            // A short window keeps its ring only (Remember_Rate's first steps, in line).
            recent_[oldest_] = rate;
            oldest_ = oldest_ + 1 == step_window_ ? 0 : oldest_ + 1;
        } else {
            recent_[remembered_++] = rate;
        }
    }
    return Verdict::Accepted;
}

const char* Edge_Qualifier::Reason(Verdict verdict) {
    switch (verdict) {
        case Verdict::Holdoff:
            return "holdoff";
        case Verdict::Max_Rate:
            return "max-rate";
        case Verdict::Min_Rate:
            return "min-rate";
        case Verdict::Max_Step:
        case Verdict::Slow_Step:
            return "max-step";
        case Verdict::Same_Crossing:
            return "crossing";
        case Verdict::Accepted:
            break;
    }
    return "accepted";
}

}  // namespace kiravo
