#pragma once

#include <array>
#include <cstdint>

#include "analysis/transition_detector.h"

namespace kiravo {

// What the transition test asks of each value, as three bits: bit 0 holds when the value may
// stand at position 5 (before the step), bit 1 at position 4 (just after it), bit 2 at
// position 1 (the confirmation). A window completes a transition when its positions 5, 4 and 1
// have their bits: exactly Transition_Detector::Completes_Transition.
class Value_Conditions {
  public:
    static constexpr unsigned Before = 1;
    static constexpr unsigned Stepped = 2;
    static constexpr unsigned Newest = 4;
    static constexpr unsigned Max_Fraction_Digits = 8;

    Value_Conditions(Thresholds thresholds, Edge_Polarity polarity);

    Edge_Polarity Polarity() const { return polarity_; }
    const Thresholds& Threshold_Values() const { return thresholds_; }

    unsigned Of(double value) const {
        if (polarity_ == Edge_Polarity::Rising) {
            return static_cast<unsigned>(value < thresholds_.lower) |
                   (static_cast<unsigned>(value > thresholds_.lower) << 1) |
                   (static_cast<unsigned>(value > thresholds_.upper) << 2);
        }
        return static_cast<unsigned>(value > thresholds_.upper) |
               (static_cast<unsigned>(value < thresholds_.upper) << 1) |
               (static_cast<unsigned>(value < thresholds_.lower) << 2);
    }

    // The bits of the decimal mantissa / 10^fraction_digits, sign included in the mantissa
    // (|mantissa| <= 2^53, fraction_digits <= 8), without the division: integer comparisons
    // against bounds found with the very division, so the answer is Of() of the quotient.
    unsigned Of_Decimal(std::int64_t mantissa, unsigned fraction_digits) const {
        const Decimal_Bounds& bounds = bounds_[fraction_digits];
        return (static_cast<unsigned>(mantissa < bounds[0]) |
                (static_cast<unsigned>(mantissa < bounds[1]) << 1) |
                (static_cast<unsigned>(mantissa < bounds[2]) << 2)) ^
               inverted_;
    }

    // The same as data, for a vector comparison: bit c of Of_Decimal() is
    // (mantissa < Bounds(fraction_digits)[c]) ^ (bit c of Inverted()); the fourth bound is the
    // lowest mantissa, so its comparison never holds.
    using Decimal_Bounds = std::array<std::int64_t, 4>;
    const Decimal_Bounds& Bounds(unsigned fraction_digits) const {
        return bounds_[fraction_digits];
    }
    unsigned Inverted() const { return inverted_; }

  private:
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    // Per condition, the first mantissa at which the comparison "value < threshold" stops
    // holding, or at which "value > threshold" starts to; `inverted_` marks the second kind.
    unsigned inverted_ = 0;
    alignas(32) std::array<Decimal_Bounds, Max_Fraction_Digits + 1> bounds_{};
};

}  // namespace kiravo
