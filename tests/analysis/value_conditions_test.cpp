#include "analysis/value_conditions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kiravo {
namespace {

constexpr double Powers_Of_Ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr std::int64_t Largest_Mantissa = std::int64_t{1} << 53;

// The integer comparisons must answer exactly what the comparisons of the divided-out value
// answer, above all next to the thresholds, where rounding decides.
TEST(Value_Conditions, DecimalBitsAreThoseOfTheDividedOutValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Thresholds cases[] = {
        {4.0, 1.0},
        {0.3, 0.1},
        {0.1, -0.1},
        {5e-9, 1e-9},
        {0.0, -0.0},
        {1.0, 4.0},
        {nan, 1.0},
        {inf, -inf},
        {1e20, -1e300},
        {4.75, 0.5},
        {std::nextafter(0.3, 1.0), std::nextafter(0.1, 0.0)},
        {9007199254740992.0, -9007199254740992.0},
    };
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int64_t> any(-Largest_Mantissa, Largest_Mantissa);
    std::uniform_int_distribution<std::int64_t> near(-3, 3);
    for (const Thresholds& thresholds : cases) {
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            const Value_Conditions conditions(thresholds, polarity);
            for (unsigned digits = 0; digits <= Value_Conditions::Max_Fraction_Digits; ++digits) {
                auto expect_same = [&](std::int64_t mantissa) {
                    if (mantissa < -Largest_Mantissa || mantissa > Largest_Mantissa) return;
                    const double value = static_cast<double>(mantissa) / Powers_Of_Ten[digits];
                    ASSERT_EQ(conditions.Of_Decimal(mantissa, digits), conditions.Of(value))
                        << mantissa << " / 10^" << digits << " against upper " << thresholds.upper
                        << ", lower " << thresholds.lower;
                };
                for (const double threshold : {thresholds.upper, thresholds.lower}) {
                    const double scaled = threshold * Powers_Of_Ten[digits];
                    if (!(std::fabs(scaled) < 9e15)) continue;
                    const auto centre = static_cast<std::int64_t>(scaled);
                    for (std::int64_t d = -3; d <= 3; ++d) expect_same(centre + d);
                }
                for (int k = 0; k < 2000; ++k) expect_same(any(random));
                for (int k = 0; k < 200; ++k) expect_same(near(random) * 1000 + near(random));
                expect_same(Largest_Mantissa);
                expect_same(-Largest_Mantissa);
            }
        }
    }
}

TEST(Value_Conditions, WindowOfBitsIsTheDetectorsTest) {
    const double values[] = {-1.0, 0.0, 1.0, 2.5, 4.0, 4.5, std::nan("")};
    for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
        const Thresholds thresholds{4.0, 1.0};
        const Value_Conditions conditions(thresholds, polarity);
        for (const double before : values) {
            for (const double stepped : values) {
                for (const double newest : values) {
                    const bool by_bits =
                        (conditions.Of(before) & Value_Conditions::Before) != 0 &&
                        (conditions.Of(stepped) & Value_Conditions::Stepped) != 0 &&
                        (conditions.Of(newest) & Value_Conditions::Newest) != 0;
                    EXPECT_EQ(by_bits, Transition_Detector::Completes_Transition(
                                           before, stepped, newest, thresholds, polarity))
                        << before << " " << stepped << " " << newest;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kiravo
