#pragma once

// A value's conditions from its digits as the accelerators read them: the kept digits of a shaped
// line, the first eight digits of a line without a shape, and the exact reading where those cannot
// tell. Included by piece_scan.cpp alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {
#if defined(__SSE2__)

// The conditions of a value read as its kept digits `mantissa` at the exponent `bounds`
// stand for; with `truncated`, digits that were not kept follow.
inline unsigned Scanner::Kept_Digits_Bits(std::uint64_t mantissa,
                                          const Value_Conditions::Decimal_Bounds& bounds,
                                          bool negative, bool truncated, const char* line,
                                          const Field_Places& places) const {
    // Without a branch: in lines without a shape the sign changes from line to line.
    const auto sign = -static_cast<std::int64_t>(negative);
    const std::int64_t low = (static_cast<std::int64_t>(mantissa) ^ sign) - sign;
    const auto bits_of = [&](std::int64_t m) {
        return (static_cast<unsigned>(m < bounds[0]) | (static_cast<unsigned>(m < bounds[1]) << 1) |
                (static_cast<unsigned>(m < bounds[2]) << 2)) ^
               setup_.conditions.Inverted();
    };
    // With digits dropped the value lies between the kept digits and one more in their last
    // place; the conditions are monotone, so where both ends agree the value does too. They
    // disagree where a bound is the far end (m < b changes between m and m + 1 at b = m + 1).
    if (truncated) {
        const std::int64_t far_end = low + 1 + sign;
        if (far_end == bounds[0] || far_end == bounds[1] || far_end == bounds[2]) {
            return Converted_Value_Bits(line, places);
        }
    }
    return bits_of(low);
}

[[gnu::noinline]] unsigned Scanner::Converted_Value_Bits(const char* line,
                                                         const Field_Places& places) const {
    const std::string_view text(line + places.Value_Start(),
                                places.Value_End() - places.Value_Start());
    return setup_.conditions.Of(Value_Of(text));
}

// The conditions of a value whose first eight digits make `digits` (Digit_Word_Bounds);
// with `truncated`, digits that were not kept follow. (Defined before the loops that inline
// it, which the include order of piece_scan.cpp keeps: defined after them, GCC gave those loops
// other registers.)
[[gnu::always_inline]] inline unsigned Scanner::Digit_Word_Bits(
    std::int64_t digits, const Digit_Word_Bounds::Entry& entry, bool truncated, const char* line,
    const Field_Places& places) const {
    // Words and bounds are not negative, so the difference's sign is the comparison.
    const auto below = [&](std::size_t c) {
        return static_cast<unsigned>(static_cast<std::uint64_t>(digits - entry.below[c]) >> 63);
    };
    const auto equal = [&](std::size_t c) {
        return static_cast<unsigned>(digits == entry.near[c]);
    };
    if (truncated && (equal(0) | equal(1) | equal(2)) != 0) [[unlikely]] {
        return Converted_Value_Bits(line, places);
    }
    return (below(0) | below(1) << 1 | below(2) << 2) ^ entry.flip;
}
#endif

}  // namespace
}  // namespace kiravo
