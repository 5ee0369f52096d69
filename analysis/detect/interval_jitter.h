#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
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
        mean_ += delta / static_cast<double>(count_ + 1);
        squares_ += delta * (interval - mean_);
        if (follows_) {
            const double difference = interval - last_;
            difference_squares_ += difference * difference;
            largest_difference_ = std::max(largest_difference_, std::fabs(difference));
            ++differences_;
        }
        follows_ = true;
        if (filled_ == Block_Intervals) {
            blocks_.emplace_back(new double[Block_Intervals]);
            block_ = blocks_.back().get();
            filled_ = 0;
        }
        block_[filled_++] = interval;
        last_ = interval;
        ++count_;
    }
    void Break() { follows_ = false; }
    std::size_t Count() const { return count_; }
    Jitter_Figures Compute() const;

  private:
    // Every interval, in file order, in blocks that are never moved: a vector of them all
    // copied them at each growth and took fresh pages for the copy.
    static constexpr std::size_t Block_Intervals = std::size_t{1} << 16;
    // Calls `take` with every interval in file order.
    template <class Take>
    void For_Each(Take&& take) const {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const std::size_t in_block = b + 1 == blocks_.size() ? filled_ : Block_Intervals;
            const double* block = blocks_[b].get();
            for (std::size_t k = 0; k < in_block; ++k) take(block[k]);
        }
    }
    std::vector<std::unique_ptr<double[]>> blocks_;
    // In the last block, whose place is kept beside; "full" before the first block is made.
    std::size_t filled_ = Block_Intervals;
    double* block_ = nullptr;
    std::size_t count_ = 0;
    double last_ = 0.0;
    double mean_ = 0.0;
    double squares_ = 0.0;
    bool follows_ = false;  // the next interval follows the last one, with no break between
    double difference_squares_ = 0.0;
    double largest_difference_ = 0.0;
    std::size_t differences_ = 0;
};

}  // namespace kiravo
