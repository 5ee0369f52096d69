#include "analysis/detect/revolution_counter.h"

namespace kiravo {

Revolution_Counter::Revolution_Counter(const Measure_Options& options) {
    if (options.teeth && options.missing) {
        wheel_ = true;
        teeth_present_ = *options.teeth - *options.missing;
        // Halfway between a tooth's interval and the gap's (M + 1 of them).
        gap_ratio_ = (static_cast<double>(*options.missing) + 2.0) / 2.0;
        pulses_ = 1;
    } else {
        pulses_ = options.pulses_per_rev ? static_cast<std::size_t>(*options.pulses_per_rev) : 1;
        per_revolution_ = options.per_revolution;
    }
    times_.assign(pulses_ + 1, 0.0);
}

void Revolution_Counter::Restart() {
    seen_ = 0;
    phase_ = 0;
    previous_interval_.reset();
    last_gap_end_.reset();
    intervals_since_gap_ = 0;
}

std::optional<double> Revolution_Counter::Wheel_Pulse(double time) {
    const std::optional<double> previous =
        seen_ > 0 ? std::optional<double>(times_[0]) : std::nullopt;
    times_[0] = time;
    ++seen_;
    if (!previous) return std::nullopt;
    const double interval = time - *previous;
    const bool ends_gap = previous_interval_ && interval > gap_ratio_ * *previous_interval_;
    previous_interval_ = interval;
    ++intervals_since_gap_;
    if (!ends_gap) return std::nullopt;
    std::optional<double> began;
    if (last_gap_end_) {
        if (intervals_since_gap_ == teeth_present_) {
            began = last_gap_end_;
        } else {
            if (misplaced_gaps_ == 0) first_misplaced_time_ = time;
            ++misplaced_gaps_;
        }
    }
    last_gap_end_ = time;
    intervals_since_gap_ = 0;
    return began;
}

}  // namespace kiravo
