#include "analysis/detect/value_conditions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/number_text.h"
#include "analysis/read/digit_word_bounds.h"
#include "analysis/read/number_reader.h"

namespace kiravo {
namespace {

constexpr std::int64_t Largest_Mantissa = std::int64_t{1} << 53;

// mantissa * 10^exponent in one exact operation, as the bounds assume.
double Decimal_Value(std::int64_t mantissa, int exponent) {
    double power = 1.0;
    for (int k = 0; k < (exponent < 0 ? -exponent : exponent); ++k) power *= 10.0;
    return exponent < 0 ? static_cast<double>(mantissa) / power
                        : static_cast<double>(mantissa) * power;
}

// That one operation is what the general conversion of the decimal text gives.
TEST(Value_Conditions, OneExactOperationIsTheCorrectlyRoundedValue) {
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::int64_t> any(-Largest_Mantissa, Largest_Mantissa);
    std::uniform_int_distribution<std::int64_t> short_mantissa(-99999999, 99999999);
    for (int exponent = Value_Conditions::Min_Exponent; exponent <= Value_Conditions::Max_Exponent;
         ++exponent) {
        for (int k = 0; k < 300; ++k) {
            const std::int64_t mantissa = k % 2 == 0 ? any(random) : short_mantissa(random);
            const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
            const Number_Reading general = Read_Decimal(text);
            ASSERT_EQ(general.status, Number_Reading::Status::Number) << text;
            const double value = Decimal_Value(mantissa, exponent);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value),
                      std::bit_cast<std::uint64_t>(general.value))
                << text;
        }
    }
}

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
            for (int exponent = Value_Conditions::Min_Exponent;
                 exponent <= Value_Conditions::Max_Exponent; ++exponent) {
                auto expect_same = [&](std::int64_t mantissa) {
                    if (mantissa < -Largest_Mantissa || mantissa > Largest_Mantissa) return;
                    const double value = Decimal_Value(mantissa, exponent);
                    ASSERT_EQ(conditions.Of_Decimal(mantissa, exponent), conditions.Of(value))
                        << mantissa << " * 10^" << exponent << " against upper " << thresholds.upper
                        << ", lower " << thresholds.lower;
                };
                for (const double threshold : {thresholds.upper, thresholds.lower}) {
                    const double scaled = Decimal_Value(1, -exponent) * threshold;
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

// A field's measurement must answer as the value it converts to, whatever zeros lead it: a
// reading that drops the zeros after the point puts 0.03 at 0.3.
TEST(Value_Bits, MeasuredTextAnswersAsItsConvertedValue) {
    const char* const texts[] = {
        "0.03",
        "0.03e2",
        ".03e2",
        "-.03E2",
        "0.000500000",
        ".005e3",
        "00.0031",
        "0.0",
        "000",
        "4",
        "4.000",
        "0.4e1",
        "0.04e2",
        "40e-1",
        "0.000045e5",
        "1.5e-3",
        "0.00000000000000000001234567890123456789e20",
        "+0.009e3",
    };
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> count(0, 20);
    std::uniform_int_distribution<int> exponent(-25, 25);
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    for (int k = 0; k < 3000; ++k) {
        std::string text = k % 3 == 0 ? "-" : "";
        for (int n = count(random) % 3; n > 0; --n) text += std::to_string(digit(random));
        text += ".";
        for (int n = count(random) % 8; n > 0; --n) text += "0";
        for (int n = 1 + count(random); n > 0; --n) text += std::to_string(digit(random));
        if (k % 2 == 0) {
            text += 'e';
            text += std::to_string(exponent(random));
        }
        cases.push_back(text);
    }
    const Thresholds thresholds[] = {{4.0, 1.0}, {0.04, 0.01}, {5e-6, 3e-7}, {0.3, 0.0031}};
    for (const Thresholds& pair : thresholds) {
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            const Value_Conditions conditions(pair, polarity);
            for (const std::string& text : cases) {
                const Decimal_Text measured = Scan_Decimal(text, '.');
                ASSERT_TRUE(measured.Is_Number()) << text;
                const Number_Reading converted = Read_Decimal(text);
                ASSERT_EQ(converted.status, Number_Reading::Status::Number) << text;
                ASSERT_EQ(Value_Bits(measured, text, '.', conditions),
                          conditions.Of(converted.value))
                    << text << " against upper " << pair.upper << ", lower " << pair.lower;
            }
        }
    }
}

namespace {

// A number of `whole` digits, then (for `fraction` of 0 or more) a point and `fraction` more.
std::string Text_Of_Width(std::int64_t mantissa, int whole, int fraction) {
    const int digits = whole + std::max(fraction, 0);
    std::string reversed;
    for (int k = digits - 1; k >= 0; --k, mantissa /= 10) {
        if (k == whole - 1 && fraction >= 0) reversed.push_back('.');
        reversed.push_back(static_cast<char>('0' + mantissa % 10));
    }
    if (whole == 0) reversed.push_back('.');
    return {reversed.rbegin(), reversed.rend()};
}

// The mantissas worth trying at one width: its ends, one or two units either side of each
// threshold, and some at random.
std::vector<std::int64_t> Mantissas_To_Try(const Thresholds& pair, int digits, int exponent,
                                           std::int64_t largest, std::mt19937_64& random) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::vector<std::int64_t> mantissas = {0, 1, largest, largest - 1};
    for (const double threshold : {pair.upper, pair.lower}) {
        const double scaled = std::fabs(threshold) * Decimal_Value(1, -exponent);
        if (!(scaled < 1e15)) continue;
        const auto centre = static_cast<std::int64_t>(scaled);
        for (std::int64_t d = -2; d <= 2; ++d) mantissas.push_back(centre + d);
    }
    for (int k = 0; k < 20; ++k) {
        std::int64_t mantissa = 0;
        for (int n = 0; n < digits; ++n) mantissa = 10 * mantissa + digit(random);
        mantissas.push_back(mantissa);
    }
    return mantissas;
}

// The conditions as the text's words place them against the bounds, as the scanner does.
unsigned Bits_By_Text_Bounds(const Digit_Word_Bounds::Text_Bounds& bounds,
                             const Digit_Word_Bounds::Text_Words& words) {
    unsigned bits = bounds.flip;
    for (unsigned c = 0; c < 3; ++c) {
        const Digit_Word_Bounds::Text_Words bound = bounds.Below(c);
        const bool below =
            words.high < bound.high || (words.high == bound.high && words.low < bound.low);
        bits ^= (below ? 1U : 0U) << c;
    }
    return bits;
}

// Every number of one width, of either sign, placed by its text's words as by its value.
void Check_Width(const Value_Conditions& conditions, const Thresholds& pair, int whole,
                 int fraction, std::mt19937_64& random) {
    const int digits = whole + std::max(fraction, 0);
    const int exponent = -std::max(fraction, 0);
    std::int64_t largest = 1;
    for (int k = 0; k < digits; ++k) largest *= 10;
    --largest;
    const std::vector<std::int64_t> mantissas =
        Mantissas_To_Try(pair, digits, exponent, largest, random);
    for (const bool negative : {false, true}) {
        const std::string layout = Text_Of_Width(0, whole, fraction);
        const Digit_Word_Bounds::Text_Bounds bounds =
            Digit_Word_Bounds::For_Text(conditions, layout, exponent, negative);
        for (const std::int64_t mantissa : mantissas) {
            if (mantissa < 0 || mantissa > largest) continue;
            const std::string text = Text_Of_Width(mantissa, whole, fraction);
            const unsigned bits =
                Bits_By_Text_Bounds(bounds, Digit_Word_Bounds::Words_Of_Text(text));
            std::string signed_text(negative ? 1 : 0, '-');
            signed_text.append(text);
            const Number_Reading converted = Read_Decimal(signed_text);
            ASSERT_EQ(converted.status, Number_Reading::Status::Number) << signed_text;
            ASSERT_EQ(bits, conditions.Of(converted.value))
                << signed_text << " against upper " << pair.upper << ", lower " << pair.lower;
        }
    }
}

// Numbers of more than fifteen digits, `whole` before the point and `fraction` after it (none
// for -1), then an exponent `written` unless it is 0 and `with_exponent` is not set: placed by
// the words of their first fifteen digits against bounds one unit lower, as by their values,
// unless those words tie with a bound (such a number is read exactly). Their first fifteen
// digits lie one unit or two either side of each threshold, and the digits after them are
// such that the value may lie either side of it.
void Check_Long_Width(const Value_Conditions& conditions, const Thresholds& pair, int whole,
                      int fraction, int written, bool with_exponent, std::mt19937_64& random) {
    constexpr int Kept = 15;
    const int digits = whole + std::max(fraction, 0);
    const int prefix_whole = std::min(whole, Kept);
    const int prefix_fraction = whole >= Kept ? -1 : Kept - whole;
    const int exponent = written + whole - Kept;  // of the fifteenth digit
    // Beyond the bounds' exponents the scanner reads a value exactly.
    ASSERT_GE(exponent, Value_Conditions::Min_Exponent);
    ASSERT_LE(exponent, Value_Conditions::Max_Exponent);
    std::string exponent_text;
    if (with_exponent) {
        exponent_text.push_back('e');
        exponent_text.push_back(written < 0 ? '-' : '+');
        exponent_text.append(std::to_string(std::abs(written)));
    }
    const std::int64_t largest = 999999999999999;
    const std::vector<std::int64_t> mantissas =
        Mantissas_To_Try(pair, Kept, exponent, largest, random);
    std::uniform_int_distribution<int> digit(0, 9);
    const auto tail_digits = static_cast<std::size_t>(digits - Kept);
    // A tail of its first digit, then its middle ones, then its last.
    const auto tail_of = [&](char first, char middle, char last) {
        std::string tail(tail_digits, middle);
        tail.back() = last;
        tail.front() = first;
        return tail;
    };
    std::vector<std::string> tails = {tail_of('0', '0', '0'), tail_of('0', '0', '1'),
                                      tail_of('4', '9', '9'), tail_of('5', '0', '0'),
                                      tail_of('9', '9', '9')};
    for (int k = 0; k < 3; ++k) {
        std::string tail;
        for (std::size_t n = 0; n < tail_digits; ++n)
            tail += static_cast<char>('0' + digit(random));
        tails.push_back(tail);
    }
    for (const bool negative : {false, true}) {
        const Digit_Word_Bounds::Text_Bounds bounds = Digit_Word_Bounds::For_Text_Prefix(
            conditions, Text_Of_Width(0, prefix_whole, prefix_fraction), exponent, negative);
        for (const std::int64_t mantissa : mantissas) {
            if (mantissa < 0 || mantissa > largest) continue;
            const std::string prefix = Text_Of_Width(mantissa, prefix_whole, prefix_fraction);
            const Digit_Word_Bounds::Text_Words words = Digit_Word_Bounds::Words_Of_Text(prefix);
            if (Digit_Word_Bounds::Ties(bounds, words)) continue;
            const unsigned bits = Bits_By_Text_Bounds(bounds, words);
            for (const std::string& tail : tails) {
                std::string text(negative ? 1 : 0, '-');
                text += prefix;
                // The digits after the fifteenth: whole ones, the point, the fraction's.
                const int whole_left = whole - prefix_whole;
                text += tail.substr(0, static_cast<std::size_t>(whole_left));
                if (whole >= Kept && fraction >= 0) text += '.';
                text += tail.substr(static_cast<std::size_t>(whole_left));
                text += exponent_text;
                const Number_Reading converted = Read_Decimal(text);
                ASSERT_EQ(converted.status, Number_Reading::Status::Number) << text;
                ASSERT_EQ(bits, conditions.Of(converted.value))
                    << text << " against upper " << pair.upper << ", lower " << pair.lower;
            }
        }
    }
}

const Thresholds Text_Word_Thresholds[] = {
    {4.0, 1.0},     {0.3, 0.1},  {0.1, -0.1}, {0.05, -0.25}, {1e-9, 0.0},
    {99.5, 12.345}, {1e6, -1e6}, {0.0, -0.0}, {4.75, 4.75},  {-0.001, -0.002}};

}  // namespace

// Numbers of one width told by their text's word answer as their converted values, at the
// thresholds above all (the digits one unit either side of them) and at the width's ends.
TEST(Digit_Word_Bounds, TextWordsAnswerAsTheirConvertedValues) {
    std::mt19937_64 random(17);
    for (const Thresholds& pair : Text_Word_Thresholds) {
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            const Value_Conditions conditions(pair, polarity);
            // Every width of at most sixteen bytes and fifteen digits.
            for (int whole = 0; whole <= 15; ++whole) {
                for (int fraction = -1; whole + 1 + fraction <= 16; ++fraction) {
                    const int digits = whole + std::max(fraction, 0);
                    if (digits == 0 || digits > 15) continue;
                    Check_Width(conditions, pair, whole, fraction, random);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Longer numbers told by the words of their first fifteen digits: numpy's %.18e (one digit,
// eighteen decimals, an exponent), long fixed decimals, long integers.
TEST(Digit_Word_Bounds, LongTextWordsAnswerAsTheirConvertedValues) {
    struct Width {
        int whole;
        int fraction;
    };
    const Width widths[] = {{1, 18}, {0, 17}, {2, 16},  {8, 10}, {14, 2},
                            {15, 3}, {16, 2}, {17, -1}, {19, -1}};
    std::mt19937_64 random(29);
    for (const Thresholds& pair : Text_Word_Thresholds) {
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            const Value_Conditions conditions(pair, polarity);
            for (const Width& width : widths) {
                Check_Long_Width(conditions, pair, width.whole, width.fraction, 0, false, random);
                for (const int written : {-7, -4, -1, 0, 2}) {
                    Check_Long_Width(conditions, pair, width.whole, width.fraction, written, true,
                                     random);
                }
                if (HasFatalFailure()) return;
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
