#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiravo {

// The common form of a capture field, read fast: an optional sign, up to 8 digits, an optional
// period and up to 8 more digits, followed at once by a comma, CR or LF, all within 16 bytes.
// The number is numerator / scale, where the scale is an exact power of ten and the numerator an
// integer below 2^53, so the quotient is correctly rounded: bit for bit what the general
// conversion gives. Needs 16 readable bytes at `p`. Returns the delimiter's position, or nullptr
// for any other form (which the general path then reads).
namespace plain_number_detail {

inline constexpr double Powers_Of_Ten[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                           1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

inline constexpr std::uint64_t Integer_Powers_Of_Ten[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

inline std::uint64_t Load_Eight(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The value of the first `count` (0 to 8) decimal digits of `word`, first digit in its lowest
// byte; the bytes after them are ignored.
inline std::uint64_t Digits_Value(std::uint64_t word, unsigned count) {
    if (count == 0) return 0;
    // Shifting left drops the bytes after the digits and leaves zeros in front, so every value
    // has eight digits.
    std::uint64_t digits = (word - 0x3030303030303030ULL) << (8 * (8 - count));
    digits = (digits * 10) + (digits >> 8);
    return (((digits & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

inline bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace plain_number_detail

inline const char* Parse_Plain_Number(const char* p, double& numerator, double& scale) {
    using namespace plain_number_detail;
    const char first = *p;
    const unsigned sign = static_cast<unsigned>((first == '-') | (first == '+'));
#if defined(__SSE2__) && defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Classify 16 bytes at once: where the digits and the delimiters are.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i is_digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                           _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i is_delimiter =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    // Bit 16 stands for "past the 16 bytes": never a digit, never a delimiter.
    const unsigned digit_bits = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
    const unsigned delimiter_bits = static_cast<unsigned>(_mm_movemask_epi8(is_delimiter));
    const unsigned integer_digits =
        static_cast<unsigned>(__builtin_ctz(~(digit_bits >> sign) | (1U << (16 - sign))));
    unsigned at = sign + integer_digits;
    unsigned fraction = 0;
    if (at < 16 && p[at] == '.') {
        fraction =
            static_cast<unsigned>(__builtin_ctz(~(digit_bits >> (at + 1)) | (1U << (15 - at))));
        at += 1 + fraction;
    }
    if (at >= 16 || ((delimiter_bits >> at) & 1U) == 0) return nullptr;
#else
    unsigned integer_digits = 0;
    while (sign + integer_digits < 16 && Is_Digit(p[sign + integer_digits])) ++integer_digits;
    unsigned at = sign + integer_digits;
    unsigned fraction = 0;
    if (at < 16 && p[at] == '.') {
        while (at + 1 + fraction < 16 && Is_Digit(p[at + 1 + fraction])) ++fraction;
        at += 1 + fraction;
    }
    if (at >= 16 || (p[at] != ',' && p[at] != '\n' && p[at] != '\r')) return nullptr;
#endif
    if ((integer_digits > 8) | (fraction > 8) | (integer_digits + fraction == 0)) return nullptr;
    const char* const digits = p + sign;
    std::uint64_t mantissa = 0;
    if (fraction == 0) {
        mantissa = Digits_Value(Load_Eight(digits), integer_digits);
    } else if (integer_digits + fraction <= 8) {
        // The common case: close up the period and convert all the digits at once. The
        // integer digits come from the word at `digits`, the rest from the one a byte further.
        const std::uint64_t below_period = (std::uint64_t{1} << (8 * integer_digits)) - 1;
        const std::uint64_t joined =
            (Load_Eight(digits) & below_period) | (Load_Eight(digits + 1) & ~below_period);
        mantissa = Digits_Value(joined, integer_digits + fraction);
    } else {
        mantissa =
            Digits_Value(Load_Eight(digits), integer_digits) * Integer_Powers_Of_Ten[fraction] +
            Digits_Value(Load_Eight(digits + integer_digits + 1), fraction);
    }
    if (mantissa > (std::uint64_t{1} << 53)) return nullptr;
    // Negating before the division is exact: rounding is symmetric. The sign comes from a
    // table, not a branch: noise around zero makes a branch on it a coin toss.
    static constexpr double Signs[] = {1.0, -1.0};
    numerator = static_cast<double>(mantissa) * Signs[first == '-'];
    scale = Powers_Of_Ten[fraction];
    return p + at;
}

}  // namespace kiravo
