#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "analysis/detect/measure_options.h"

namespace kiravo {

// Decides which transitions count, in file order: a transition too soon after the last
// accepted one (hold-off), one whose rate would be implausible (above the maximum, below the
// minimum) or one whose rate steps too far from the median of the recent accepted rates is
// rejected. Rates are the multiplier over the interval since the last accepted transition.
// A rejection for a rate below the minimum, or a step to a slower rate, still starts the next
// interval (the verdicts Min_Rate and Slow_Step): the signal went on after a stall or a missed
// edge, and measuring from before it would reject every transition after it.
class Edge_Qualifier {
  public:
    // Same_Crossing: dated by interpolation at the crossing the last transition was dated by.
    enum class Verdict {
        Accepted,
        Holdoff,
        Max_Rate,
        Min_Rate,
        Max_Step,
        Slow_Step,
        Same_Crossing
    };
    static bool Starts_Interval(Verdict verdict) {
        return verdict == Verdict::Min_Rate || verdict == Verdict::Slow_Step;
    }

    Edge_Qualifier(const Measure_Options& options, double multiplier);

    // Judges the transition at `time` and, when it is accepted (or re-anchors), remembers it.
    Verdict Judge(double time);
    // No accepted transition before the next one (it gives no rate, and is never too soon).
    void Restart();

    // The reason's name, as the options name it.
    static const char* Reason(Verdict verdict);

    // Windows up to this many rates find their median by a sorting network; longer ones keep a
    // sorted copy.
    static constexpr std::size_t Ranked_Window = 16;

  private:
    double Median_Of_Recent() const;
    void Remember_Rate(double rate);

    std::optional<double> holdoff_;
    std::optional<double> max_rate_;
    std::optional<double> min_rate_;
    std::optional<double> max_step_;  // a fraction
    std::size_t step_window_;
    double multiplier_;
    std::optional<double> last_time_;
    // The last accepted rates: a ring of step_window_ (the oldest at oldest_ once full) and, for
    // a long window, the same in increasing order, both sized once: no allocation a rate.
    std::vector<double> recent_;
    std::vector<double> sorted_;
    std::size_t remembered_ = 0;
    std::size_t oldest_ = 0;
};

}  // namespace kiravo
