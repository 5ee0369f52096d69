#include "analysis/detect/value_conditions.h"

#include <functional>

namespace kiravo {

namespace {

constexpr std::int64_t Largest_Mantissa = std::int64_t{1} << 53;

// The first mantissa in [-2^53, 2^53] at which `holds` (false, then true as the mantissa
// grows) is true; 2^53 + 1 when it never is.
std::int64_t First_Holding(const std::function<bool(std::int64_t)>& holds) {
    std::int64_t low = -Largest_Mantissa;
    std::int64_t high = Largest_Mantissa + 1;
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
            bounds[c] =
                greater[c] ? First_Holding([&](std::int64_t m) { return value(m) > threshold; })
                           : First_Holding([&](std::int64_t m) { return !(value(m) < threshold); });
        }
    }
}

}  // namespace kiravo
