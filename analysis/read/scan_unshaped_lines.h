#pragma once

// The lines without a shape: plain "time,value" lines read from the byte maps, in a loop of their
// own compiled for each instruction set (Scan_Instructions). Included by piece_scan.cpp alone,
// after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {
#if defined(__SSE2__)

// Reads a plain "time,value" line of at most 57 bytes that no shape holds (numbers written
// at their shortest change width from line to line): each number digits with at most one
// decimal point after an optional sign, nothing else but the line end. Gives the line's
// length with its line end, or 0 for any other line; its places and its value's conditions.
// Lines follow one another, so the bytes are classified a stretch at a time, not a line.
template <bool Wide>
[[gnu::always_inline]] inline unsigned Scanner::Read_Unshaped_Line(const char* line,
                                                                   Field_Places& places,
                                                                   unsigned& bits) {
    // (std::greater_equal: the first test is against no maps at all, a null pointer.)
    if (std::greater_equal<const char*>{}(line, maps_.refill_at)) [[unlikely]] {
#if defined(__x86_64__)
        if constexpr (Wide) {
            Fill_Byte_Maps_Wide(line);
        } else {
            Fill_Byte_Maps(line);
        }
#else
        Fill_Byte_Maps(line);
#endif
    }
    const auto offset = static_cast<std::size_t>(line - maps_.base);
    // The bits from the line's first byte on, at least 57 of them: eight bytes of the map
    // from the one that holds the line's first bit.
    const auto from_line = [&](const Byte_Maps::Map& map) {
        return Load_Eight(reinterpret_cast<const char*>(map.data()) + offset / 8) >> (offset % 8);
    };
    // Two maps are enough: the field ends (separators and line feeds) and the bytes that
    // are no digits; which end is which, and whether a byte that is no digit is a sign or
    // a point, the line's own bytes tell.
    const std::uint64_t ends = from_line(maps_.ends);
    const std::uint64_t non_digits = from_line(maps_.non_digits);
    const std::uint64_t after_comma = ends & (ends - 1);
    if (after_comma == 0) return 0;
    const auto comma = static_cast<unsigned>(std::countr_zero(ends));
    const auto line_end = static_cast<unsigned>(std::countr_zero(after_comma));
    if ((static_cast<unsigned>(line[comma] != separator_) |
         static_cast<unsigned>(line[line_end] != '\n')) != 0) {
        return 0;
    }
    const unsigned text_end = line[line_end - 1] == '\r' ? line_end - 1 : line_end;
    // '+' and '-' lie two apart: a byte is one of them when it is '+' or '+' + 2.
    const auto is_sign = [&](unsigned at) {
        return (static_cast<unsigned char>(line[at] - '+') & ~2U) == 0;
    };
    const unsigned time_digits_start = is_sign(0) ? 1 : 0;
    const unsigned value_start = comma + 1;
    const unsigned value_digits_start = value_start + (is_sign(value_start) ? 1U : 0U);
    // What is left of the bytes that are no digits may only be each number's point.
    const std::uint64_t others = non_digits & Short_Low_Bits(text_end) &
                                 ~(std::uint64_t{1} << comma | std::uint64_t{time_digits_start} |
                                   std::uint64_t{value_digits_start - value_start} << value_start);
    const std::uint64_t time_point = others & Short_Low_Bits(comma);
    const std::uint64_t point = others & ~time_point;
    // Bitwise, not branches: which of these holds changes from line to line.
    const auto is_number = [&](std::uint64_t field_point, unsigned digits_start,
                               unsigned field_end) {
        const bool one_point = (field_point & (field_point - 1)) == 0;
        const bool has_digit = field_end > digits_start + static_cast<unsigned>(field_point != 0);
        return static_cast<unsigned>(one_point) & static_cast<unsigned>(has_digit);
    };
    // And each of those bytes must be the decimal point, all of them checked at once.
    const unsigned points_are_points = (others & ~from_line(maps_.points)) == 0 ? 1 : 0;
    if ((is_number(time_point, time_digits_start, comma) &
         is_number(point, value_digits_start, text_end) & points_are_points) == 0) {
        return 0;
    }
    places = Field_Places::Around_Separator(comma, text_end);

    // The value's first eight bytes answer for almost every value: its first seven digits
    // (eight without a point among them), zeros standing for any past its end; the rest
    // only tells whether digits were dropped. They are read from the value's own bytes,
    // which the checks above have passed, and the maps have told where its point is.
    const std::uint64_t x = Load_Eight(line + value_digits_start) ^ 0x3030303030303030ULL;
    const unsigned value_length = text_end - value_digits_start;
    // (No point gives a place past the eighth byte: the map's bit count of an empty word.)
    const unsigned point_place =
        std::min(static_cast<unsigned>(std::countr_zero(point)) - value_digits_start, 8U);
    const bool has_point = point_place < 8;
    const unsigned kept = std::min(value_length, 8U);
    const std::uint64_t in_value = Low_Bytes[kept];
    const bool truncated = value_length > 8;
    if constexpr (Wide) {
        // Eight digits and more before the point: the first eight do not say where it is.
        if (!has_point && truncated) [[unlikely]] {
            bits = Converted_Value_Bits(line, places);
            return line_end + 1;
        }
        // A '-' there is the value's sign: the checks above passed it.
        const bool negative = line[value_start] == '-';
        // Turned first byte highest, the bytes compare as the value's first digits do: with
        // a point among them against the bounds of its place (the point's byte the same in
        // all), without one as the digit word of their count.
        const auto word = static_cast<std::int64_t>(__builtin_bswap64(x & in_value));
        const Digit_Word_Bounds::Entry& entry =
            has_point ? setup_.digit_bounds.Of_Point_Place(point_place, negative)
                      : setup_.digit_bounds.Of_Step(kept, negative);
        bits = Digit_Word_Bits(word, entry, truncated, line, places);
    } else {
        // (The baseline copy, which the loop over shaped lines inlines too, moves the digits
        // over the point as it did: placed as above, that loop took 2 % more instructions.)
        const std::uint64_t before_point = Low_Bytes[point_place] & in_value;
        const std::uint64_t after_point = in_value & ~Low_Bytes[point_place + 1];
        // The digits before the point move onto it, so the last of the eight bytes is a
        // digit place: the value is the digits times ten to the point's place less 7 (with a
        // point) or the digits' count less 8 (without). Turned first digit highest, they
        // compare as that mantissa does.
        const auto digits = static_cast<std::int64_t>(
            __builtin_bswap64(((x & before_point) << (has_point ? 8 : 0)) | (x & after_point)));
        // The exponent less Digit_Word_Bounds::Min_Exponent.
        const unsigned exponent_step = has_point ? point_place + 1 : kept;
        // Eight digits and more before the point: the first eight do not say where it is.
        if (!has_point && truncated) [[unlikely]] {
            bits = Converted_Value_Bits(line, places);
            return line_end + 1;
        }
        // A '-' there is the value's sign: the checks above passed it.
        const bool negative = line[value_start] == '-';
        bits = Digit_Word_Bits(digits, setup_.digit_bounds.Of_Step(exponent_step, negative),
                               truncated, line, places);
    }
    return line_end + 1;
}

// Lines without a shape while shapes pause, from `line` while it starts before `limit`,
// in a loop of their own whose few values stay in registers. Stops where the pause ends or
// at a line that is not plain, which it leaves to the caller.
template <bool Both, bool Track>
inline void Scanner::Read_Unshaped_Run(Unshaped_Run_Position& run) {
#if defined(__x86_64__)
    if (Wide_Instructions()) {
        Read_Unshaped_Run_Wide<Both, Track>(run);
        return;
    }
#endif
    Read_Unshaped_Run_Plain<Both, Track>(run);
}
#endif
#if defined(__SSE2__)
#if defined(__x86_64__)

inline bool Scanner::Wide_Instructions() {
    static const bool wide = Chosen_Scan_Instructions() == Scan_Instructions::Avx2_Bmi2;
    return wide;
}

template <bool Both, bool Track>
[[gnu::noinline, gnu::target("avx2,bmi,bmi2")]] void Scanner::Read_Unshaped_Run_Wide(
    Unshaped_Run_Position& run) {
    Unshaped_Run<true, Both, Track>(run);
}
#endif
#endif
#if defined(__SSE2__)

template <bool Both, bool Track>
[[gnu::noinline]] void Scanner::Read_Unshaped_Run_Plain(Unshaped_Run_Position& run) {
    Unshaped_Run<false, Both, Track>(run);
}

template <bool Wide, bool Both, bool Track>
[[gnu::always_inline]] inline void Scanner::Unshaped_Run(Unshaped_Run_Position& run) {
    unsigned pause_left = measure_pause_left_;
    const char* at = run.line;
    const char* const limit = run.limit;
    std::uint64_t count = run.records;
    std::uint64_t bits_window = run.window;
    Shaped_Lines& recent = *run.recent;
    // (A copy: the stores to `recent` could otherwise change it, for all the compiler knows.)
    const std::uint64_t first_field = run.first_field;
    Step_State steps = steps_;
    while (pause_left > 0 && at < limit) {
        Field_Places places;
        unsigned bits = 0;
        const unsigned length = Read_Unshaped_Line<Wide>(at, places, bits);
        if (length == 0) break;
        --pause_left;
        Keep_Run_Line<Both, Track>(at, places, bits, length, first_field, count, bits_window,
                                   recent, nullptr, steps);
    }
    if constexpr (Track) steps_ = steps;
    measure_pause_left_ = pause_left;
    run.line = at;
    run.records = count;
    run.window = bits_window;
}
#endif

}  // namespace
}  // namespace kiravo
