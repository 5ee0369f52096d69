#pragma once

// The fast fields: the usual decimal measured eight digits at a time, and a plain decimal found
// by one vector compare. Included by piece_scan.cpp alone; the general reading
// (Scan_Decimal_Prefix) takes whatever these decline.

#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/read/number_reader.h"
#include "analysis/read/scan_words.h"

namespace kiravo {
namespace {

// The usual number, measured eight digits at a time: what Scan_Decimal_Prefix gives for it
// (a mantissa of its first 15 digits when it has more), or nullptr for any other (a long
// integer part or exponent, more than 24 decimals, no digit), which that one then reads. Reads
// at most 48 bytes from `p`.
template <bool Need_Value = true>
const char* Measure_Short_Decimal(const char* p, char decimal_point, Decimal_Text& number) {
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // The digits as up to four groups: the integer part, then up to three of eight decimals.
    constexpr int Kept = Decimal_Text::Kept_Digits;
    std::uint64_t mantissa = 0;
    int taken = 0;
    bool truncated = false;
    auto take = [&](const char* digits, unsigned count) {
        if (!Need_Value || count == 0) return;
        const std::uint64_t value = Digits_Value(digits, count);
        const int length = static_cast<int>(count);
        if (taken + length <= Kept) {
            mantissa = mantissa * Powers_Of_Ten[count] + value;
            taken += length;
            return;
        }
        const int kept = Kept - taken;
        const std::uint64_t dropped_scale = Powers_Of_Ten[length - kept];
        mantissa = mantissa * Powers_Of_Ten[kept] + value / dropped_scale;
        truncated |= value % dropped_scale != 0;
        taken = Kept;
    };
    const unsigned integer_digits = Digit_Run(p);
    if (integer_digits == 8) return nullptr;
    take(p, integer_digits);
    p += integer_digits;
    unsigned fraction_digits = 0;
    if (*p == decimal_point) {
        ++p;
        for (int group = 0;; ++group) {
            if (group == 3) return nullptr;
            const unsigned run = Digit_Run(p);
            take(p, run);
            p += run;
            fraction_digits += run;
            if (run < 8) break;
        }
    }
    const unsigned digits = integer_digits + fraction_digits;
    if (digits == 0) return nullptr;
    int written_exponent = 0;
    if ((*p | 0x20) == 'e') {
        const char* e = p + 1;
        const bool exponent_negative = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        const unsigned exponent_digits = Digit_Run(e);
        // Up to 99 is always in range; longer exponents take the general reading.
        if (exponent_digits == 0 || exponent_digits > 2) return nullptr;
        written_exponent = static_cast<int>(Digits_Value(e, exponent_digits));
        if (exponent_negative) written_exponent = -written_exponent;
        p = e + exponent_digits;
    }
    number = Decimal_Text{};
    number.form = Decimal_Text::Form::Number;
    number.negative = negative;
    number.mantissa = mantissa;
    number.truncated = truncated;
    number.exponent = digits <= static_cast<unsigned>(Kept)
                          ? written_exponent - static_cast<int>(fraction_digits)
                          : written_exponent + static_cast<int>(integer_digits) - Kept;
    // At most the exponent of the first digit: enough for the range test, which only asks
    // whether the number may be large.
    number.leading_exponent = written_exponent + static_cast<int>(integer_digits) - 1;
    return p;
}

#if defined(__SSE2__)
// A plain unsigned decimal (digits with at most one decimal point, at least one digit) that
// ends within 16 bytes at `delimiter`, a line end, a quote or a space: where it ends, or
// nullptr for anything else (which the measured reading then takes). What follows it is the
// caller's to check. Needs 16 readable bytes at `p`.
const char* Plain_Decimal_End(const char* p, char decimal_point, char delimiter) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                         _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const auto digit_mask = static_cast<unsigned>(_mm_movemask_epi8(digits));
    const auto point_mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(decimal_point))));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(delimiter)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                  _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))));
    const auto end_mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (end_mask == 0) return nullptr;
    const unsigned field = (1U << std::countr_zero(end_mask)) - 1;
    const unsigned digits_in = digit_mask & field;
    const unsigned points_in = point_mask & field;
    if ((digits_in | points_in) != field || digits_in == 0 || (points_in & (points_in - 1)) != 0) {
        return nullptr;
    }
    return p + std::countr_zero(end_mask);
}
#endif

}  // namespace
}  // namespace kiravo
