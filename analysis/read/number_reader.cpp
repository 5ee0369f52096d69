#include "analysis/read/number_reader.h"

#include <cmath>
#include <string>

namespace kiravo {

namespace {

bool Is_Digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

std::string_view Trim_Blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

Decimal_Text Scan_Decimal(std::string_view text, char decimal_point) {
    Decimal_Text number;
    const char* const end = text.data() + text.size();
    if (Scan_Decimal_Prefix(text.data(), end, decimal_point, number) != end) {
        number.form = Decimal_Text::Form::Not_A_Number;
    }
    return number;
}

const char* Scan_Decimal_Prefix(const char* p, const char* const end, char decimal_point,
                                Decimal_Text& number) {
    // Locals only: the text is char, which may alias anything, so working on `number` itself
    // would store and reload it at every digit.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int kept = 0;
    int integer_digits = 0;  // significant ones, before the point
    int integer_digits_dropped = 0;
    int fraction_digits_kept = 0;
    int leading_zeros = 0;  // zeros after the point before the first significant digit
    bool truncated = false;
    const char* const digits_start = p;
    while (p < end && *p == '0') ++p;  // zeros before the first significant digit
    for (; p < end && Is_Digit(*p); ++p) {
        ++integer_digits;
        if (kept < Decimal_Text::Kept_Digits) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            ++kept;
        } else {
            ++integer_digits_dropped;
            truncated |= *p != '0';
        }
    }
    bool any_digit = p != digits_start;
    if (p < end && *p == decimal_point) {
        ++p;
        const char* const fraction_start = p;
        if (kept == 0) {
            while (p < end && *p == '0') ++p;
            leading_zeros = static_cast<int>(p - fraction_start);
        }
        for (; p < end && Is_Digit(*p); ++p) {
            if (kept < Decimal_Text::Kept_Digits) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                ++kept;
                ++fraction_digits_kept;
            } else {
                truncated |= *p != '0';
            }
        }
        any_digit |= p != fraction_start;
        if (kept == 0) leading_zeros = 0;  // all zeros: the number is 0
    }
    number = Decimal_Text{};
    if (!any_digit) return p;
    int written_exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        if (p == end || !Is_Digit(*p)) return p;
        for (; p < end && Is_Digit(*p); ++p) {
            // Far beyond any double either way; the cap keeps the sum from overflowing.
            if (written_exponent < 100000) written_exponent = written_exponent * 10 + (*p - '0');
        }
        if (exponent_negative) written_exponent = -written_exponent;
    }
    number.form = Decimal_Text::Form::Number;
    number.negative = negative;
    number.truncated = truncated;
    number.mantissa = mantissa;
    // The zeros after the point that lead a number are places too: 0.03 is 3 * 10^-2.
    number.exponent =
        written_exponent + integer_digits_dropped - fraction_digits_kept - leading_zeros;
    number.leading_exponent = integer_digits > 0 ? written_exponent + integer_digits - 1
                                                 : written_exponent - leading_zeros - 1;
    return p;
}

Number_Reading Convert_Decimal(std::string_view text, char decimal_point) {
    if (decimal_point == '.') return Read_Decimal(text);
    std::string with_period(Trim_Blanks(text));
    for (char& c : with_period) {
        if (c == decimal_point)
            c = '.';
        else if (c == '.')
            return {};  // a period is no part of a number with decimal commas
    }
    return Read_Decimal(with_period);
}

unsigned Value_Bits(const Decimal_Text& number, std::string_view text, char decimal_point,
                    const Value_Conditions& conditions) {
    if (number.mantissa == 0 && !number.truncated) return conditions.Of(0.0);
    if (number.exponent >= Value_Conditions::Min_Exponent &&
        number.exponent <= Value_Conditions::Max_Exponent) {
        const auto low = static_cast<std::int64_t>(number.mantissa);
        const std::int64_t signed_low = number.negative ? -low : low;
        const unsigned bits = conditions.Of_Decimal(signed_low, number.exponent);
        if (!number.truncated) return bits;
        // The number lies strictly between the kept digits and the kept digits plus one in
        // their last place; the conditions are monotone in the value, so if both ends agree
        // the number agrees with them.
        const std::int64_t signed_high = number.negative ? -(low + 1) : low + 1;
        if (conditions.Of_Decimal(signed_high, number.exponent) == bits) return bits;
    }
    return conditions.Of(Convert_Decimal(text, decimal_point).value);
}

}  // namespace kiravo
