#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace kiravo {

// The timing figures of a run's accepted intervals (in the capture's unit of time): the period
// jitter (sample standard deviation of the intervals), the cycle-to-cycle jitter (RMS and
// largest magnitude of the differences of successive intervals) and the time interval error
// (each transition's time against the straight line fitted to all of them by least squares:
// RMS and peak). A figure with too few intervals, or beyond the 64-bit range, is empty.
struct Jitter_Figures {
    std::optional<double> period;
    std::optional<double> cycle_to_cycle_rms;
    std::optional<double> cycle_to_cycle_max;
    std::optional<double> tie_rms;
    std::optional<double> tie_peak;
};

// Keeps the intervals in file order. A break (a stall, a gap) ends a stretch: no difference is
// taken across it, and the line is fitted to the stretches joined end to end.
// The mean, the squared deviations and the differences are taken as the intervals come, in the
// same order as a pass over them would: beside a run's other work per transition they cost
// next to nothing, where a pass at the end waited on a division an interval.
class Interval_Record {
  public:
    void Add(double interval) {
        const double delta = interval - mean_;
        mean_ += delta / static_cast<double>(intervals_.size() + 1);
        squares_ += delta * (interval - mean_);
        if (follows_) {
            const double difference = interval - intervals_.back();
            difference_squares_ += difference * difference;
            largest_difference_ = std::max(largest_difference_, std::fabs(difference));
            ++differences_;
        }
        follows_ = true;
        intervals_.push_back(interval);
    }
    void Break() { follows_ = false; }
    std::size_t Count() const { return intervals_.size(); }
    Jitter_Figures Compute() const;

  private:
    std::vector<double> intervals_;
    double mean_ = 0.0;
    double squares_ = 0.0;
    bool follows_ = false;  // the next interval follows the last one, with no break between
    double difference_squares_ = 0.0;
    double largest_difference_ = 0.0;
    std::size_t differences_ = 0;
};

}  // namespace kiravo
