#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/detect/measure_options.h"

namespace kiravo {

// Turns the accepted pulses of a run, in file order, into the spans their rates are measured
// over. Without pulses per revolution or a wheel a span is the interval since the last pulse.
// With N pulses per revolution it is the last N intervals, at every pulse (a moving window) or
// at every N-th one. With a toothed wheel of T places and M missing teeth, the interval more
// than (M + 2) / 2 times the one before it is the gap; the pulse after the gap ends a revolution
// when T - M intervals lie since the pulse after the last gap, and a revolution of another count
// is reported as a misplaced gap and gives no rate.
class Revolution_Counter {
  public:
    explicit Revolution_Counter(const Measure_Options& options);

    // The pulse at `time`: when its rate is due, the time its span began.
    std::optional<double> Pulse(double time);
    // The pulse before the next one is unknown (after a stall or a gap).
    void Restart();

    std::int64_t Misplaced_Gaps() const { return misplaced_gaps_; }
    // The pulse after the first misplaced gap.
    std::optional<double> First_Misplaced_Time() const { return first_misplaced_time_; }

  private:
    std::optional<double> Wheel_Pulse(double time);

    std::size_t pulses_ = 0;  // the span, in intervals
    bool per_revolution_ = false;
    bool wheel_ = false;
    std::int64_t teeth_present_ = 0;
    double gap_ratio_ = 0.0;

    std::vector<double> times_;  // the last pulses' times, a ring of pulses_ + 1
    std::size_t next_ = 0;       // where the next pulse goes in it
    std::uint64_t seen_ = 0;     // pulses since the last restart
    std::size_t phase_ = 0;      // with per_revolution_: pulses since the last due one

    std::optional<double> previous_interval_;
    std::optional<double> last_gap_end_;
    std::int64_t intervals_since_gap_ = 0;
    std::int64_t misplaced_gaps_ = 0;
    std::optional<double> first_misplaced_time_;
};

// Inline: the run gives it every accepted transition.
inline std::optional<double> Revolution_Counter::Pulse(double time) {
    if (wheel_) return Wheel_Pulse(time);
    // Counters rather than remainders: a division a pulse was most of this.
    times_[next_] = time;
    next_ = next_ == pulses_ ? 0 : next_ + 1;
    ++seen_;
    if (seen_ <= pulses_) return std::nullopt;
    if (per_revolution_) {
        const bool due = phase_ == 0;
        phase_ = phase_ + 1 == pulses_ ? 0 : phase_ + 1;
        if (!due) return std::nullopt;
    }
    // The ring holds pulses_ + 1 times: the oldest, pulses_ before this one, is the next slot.
    return times_[next_];
}

}  // namespace kiravo
