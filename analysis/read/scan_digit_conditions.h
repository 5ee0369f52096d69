#pragma once

// A value's conditions from its digits as the accelerators read them: the first eight digits of
// a line without a shape, and the exact reading where those cannot tell. Included by
// piece_scan.cpp alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {
#if defined(__SSE2__)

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
    // Bitwise: whether digits were dropped changes from line to line, a branch on it
    // would be mispredicted at every short value.
    if ((static_cast<unsigned>(truncated) & (equal(0) | equal(1) | equal(2))) != 0) [[unlikely]] {
        return Converted_Value_Bits(line, places);
    }
    return (below(0) | below(1) << 1 | below(2) << 2) ^ entry.flip;
}
#endif

}  // namespace
}  // namespace kiravo
