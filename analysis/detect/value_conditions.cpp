#include "analysis/detect/value_conditions.h"

#include <cmath>

namespace kiravo {

namespace {

constexpr std::int64_t Largest_Mantissa = std::int64_t{1} << 53;

// The first mantissa in [low, high] at which `holds` (false, then true as the mantissa grows)
// is true; high + 1 when it never is.
template <typename Holds>
std::int64_t First_Holding_Within(std::int64_t low, std::int64_t high, const Holds& holds) {
    ++high;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (holds(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The first mantissa in [-2^53, 2^53] at which `holds` is true; 2^53 + 1 when it never is.
// It lies within a few units of `estimate` (the threshold over the power of ten): a bracket
// there that is seen to hold it takes a handful of tests instead of the 54 of the whole range,
// which a batch of small captures pays for every capture.
template <typename Holds>
std::int64_t First_Holding(double estimate, const Holds& holds) {
    constexpr double Range = static_cast<double>(Largest_Mantissa);
    if (std::isfinite(estimate) && std::fabs(estimate) < Range) {
        const double slack = 2.0 + std::fabs(estimate) * 0x1p-40;
        const auto low = static_cast<std::int64_t>(std::fmax(std::floor(estimate - slack), -Range));
        const auto high = static_cast<std::int64_t>(std::fmin(std::ceil(estimate + slack), Range));
        if (!holds(low) && holds(high)) return First_Holding_Within(low + 1, high - 1, holds);
    }
    return First_Holding_Within(-Largest_Mantissa, Largest_Mantissa, holds);
}

}  // namespace

Value_Conditions::Value_Conditions(Thresholds thresholds, Edge_Polarity polarity)
    : thresholds_(thresholds), polarity_(polarity) {
    // Rising: value < lower, value > lower, value > upper. Falling: value > upper,
    // value < upper, value < lower.
    const bool rising = polarity == Edge_Polarity::Rising;
    const std::array<double, 3> against =
        rising ? std::array{thresholds.lower, thresholds.lower, thresholds.upper}
               : std::array{thresholds.upper, thresholds.upper, thresholds.lower};
    const std::array<bool, 3> greater =
        rising ? std::array{false, true, true} : std::array{true, false, false};
    for (unsigned c = 0; c < 3; ++c) inverted_ |= greater[c] ? 1U << c : 0U;
    // Exact powers of ten, 10^0 to 10^22.
    std::array<double, Max_Exponent + 1> powers{};
    powers[0] = 1.0;
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10.0;
    for (int exponent = Min_Exponent; exponent <= Max_Exponent; ++exponent) {
        Decimal_Bounds& bounds = bounds_[static_cast<std::size_t>(exponent - Min_Exponent)];
        bounds[3] = -Largest_Mantissa;
        const double power = powers[static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)];
        // The value as the general conversion rounds it: one exact operation.
        auto value = [power, exponent](std::int64_t mantissa) {
            return exponent < 0 ? static_cast<double>(mantissa) / power
                                : static_cast<double>(mantissa) * power;
        };
        for (unsigned c = 0; c < 3; ++c) {
            const double threshold = against[c];
            const double estimate = exponent < 0 ? threshold * power : threshold / power;
            bounds[c] =
                greater[c]
                    ? First_Holding(estimate, [&](std::int64_t m) { return value(m) > threshold; })
                    : First_Holding(estimate,
                                    [&](std::int64_t m) { return !(value(m) < threshold); });
        }
    }
}

}  // namespace kiravo
