#pragma once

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
class Interval_Record {
  public:
    void Add(double interval) { intervals_.push_back(interval); }
    void Break() { breaks_.push_back(intervals_.size()); }
    std::size_t Count() const { return intervals_.size(); }
    Jitter_Figures Compute() const;

  private:
    std::vector<double> intervals_;
    std::vector<std::size_t> breaks_;  // the index of the first interval after each break
};

}  // namespace kiravo
