#pragma once

#include <array>
#include <cstdint>

#include "analysis/detect/transition_detector.h"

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
    // Powers of ten up to 10^22 are exact, and so is the one rounding of the value.
    static constexpr int Min_Exponent = -22;
    static constexpr int Max_Exponent = 22;

    Value_Conditions(Thresholds thresholds, Edge_Polarity polarity);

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

    // The bits of the decimal mantissa * 10^exponent, sign included in the mantissa
    // (|mantissa| <= 2^53, Min_Exponent <= exponent <= Max_Exponent), without working the value
    // out: integer comparisons against bounds found with the very division or multiplication
    // that gives the correctly rounded value (both operands are exact there), so the answer is
    // Of() of the value the general conversion gives.
    unsigned Of_Decimal(std::int64_t mantissa, int exponent) const {
        const Decimal_Bounds& bounds = Bounds(exponent);
        return (static_cast<unsigned>(mantissa < bounds[0]) |
                (static_cast<unsigned>(mantissa < bounds[1]) << 1) |
                (static_cast<unsigned>(mantissa < bounds[2]) << 2)) ^
               inverted_;
    }

    // The same as data, for a vector comparison: bit c of Of_Decimal() is
    // (mantissa < Bounds(exponent)[c]) ^ (bit c of Inverted()); the fourth bound is the lowest
    // mantissa, so its comparison never holds.
    using Decimal_Bounds = std::array<std::int64_t, 4>;
    const Decimal_Bounds& Bounds(int exponent) const {
        return bounds_[static_cast<std::size_t>(exponent - Min_Exponent)];
    }
    unsigned Inverted() const { return inverted_; }

  private:
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    unsigned inverted_ = 0;  // the conditions of the kind "value > threshold"
    // Per exponent and condition, the first mantissa at which "value < threshold" stops
    // holding, or at which "value > threshold" starts to.
    alignas(32) std::array<Decimal_Bounds, Max_Exponent - Min_Exponent + 1> bounds_{};
};

}  // namespace kiravo
