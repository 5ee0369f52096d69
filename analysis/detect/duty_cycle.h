#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "analysis/detect/transition_detector.h"

namespace kiravo {

// High time, low time and duty cycle of the periods of a signal whose rising and falling
// transitions arrive in file order. A period runs from a rising transition to the next one;
// its high time ends at the first falling transition between them. A rising transition with
// no falling one since the last rising one starts a new period without closing one.
class Duty_Cycle {
  public:
    struct Period {
        double start = 0.0;  // its rising transition
        double high = 0.0;
        double low = 0.0;
        double duty = 0.0;  // high / (high + low)
    };
    // The transition at `time`; a period it closes, if any. Inline: a run with both edges gives
    // it every transition.
    std::optional<Period> Edge(double time, Edge_Polarity polarity);
    // No period reaches across what comes before the next transition.
    void Restart();

    struct Figures {
        std::int64_t count = 0;
        // Empty without periods or beyond the 64-bit range.
        std::optional<double> mean;
        std::optional<double> min;
        std::optional<double> max;
        std::optional<double> high_mean;
        std::optional<double> low_mean;
    };
    Figures Compute() const;

  private:
    double rise_ = 0.0;
    double fall_ = 0.0;
    bool risen_ = false;
    bool fallen_ = false;
    std::int64_t count_ = 0;
    double duty_mean_ = 0.0;
    double high_mean_ = 0.0;
    double low_mean_ = 0.0;
    double duty_min_ = 0.0;
    double duty_max_ = 0.0;
};

inline std::optional<Duty_Cycle::Period> Duty_Cycle::Edge(double time, Edge_Polarity polarity) {
    if (polarity == Edge_Polarity::Falling) {
        if (risen_ && !fallen_) {
            fall_ = time;
            fallen_ = true;
        }
        return std::nullopt;
    }
    std::optional<Period> closed;
    if (risen_ && fallen_) {
        Period period;
        period.start = rise_;
        period.high = fall_ - rise_;
        period.low = time - fall_;
        period.duty = period.high / (time - rise_);
        // Running means: no sum of every period is formed.
        ++count_;
        const double n = static_cast<double>(count_);
        duty_mean_ += (period.duty - duty_mean_) / n;
        high_mean_ += (period.high - high_mean_) / n;
        low_mean_ += (period.low - low_mean_) / n;
        duty_min_ = count_ == 1 ? period.duty : std::min(duty_min_, period.duty);
        duty_max_ = count_ == 1 ? period.duty : std::max(duty_max_, period.duty);
        closed = period;
    }
    rise_ = time;
    risen_ = true;
    fallen_ = false;
    return closed;
}

}  // namespace kiravo
