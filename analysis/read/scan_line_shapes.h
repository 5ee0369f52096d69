#pragma once

// The line shapes: a plain line measured once into a shape of its bytes, the lines that match it
// read from the shape (their values' conditions from its words), and the runs of such lines.
// Included by piece_scan.cpp alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {
#if defined(__SSE2__)

inline __m128i Scanner::Is_Digit(__m128i bytes) {
    // Moving '0' to -128 leaves the digits, and only they, below -118.
    return _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                          _mm_set1_epi8(static_cast<char>(-128 + 10)));
}

// Bits [0, count) of a 64-bit mask.
inline std::uint64_t Scanner::Low_Bits(unsigned count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

inline std::uint64_t Scanner::Bits_Between(unsigned first, unsigned end) {
    return Low_Bits(end) & ~Low_Bits(first);
}

// The same for counts below 64.
inline std::uint64_t Scanner::Short_Low_Bits(unsigned count) {
    return (std::uint64_t{1} << count) - 1;
}

// The columns of a line whose fields lie between runs of blanks (so no quote, which could
// hold one), up to `line_text_end`; false for a short line, which the general reading tells.
[[gnu::always_inline]] inline bool Scanner::Blank_Separated_Columns(const char* p,
                                                                    const Shape_Masks& masks,
                                                                    unsigned line_text_end,
                                                                    Shape_Columns& columns) const {
    if ((masks.Equal('"') & Low_Bits(line_text_end)) != 0) return false;
    const int last_column = std::max(shape_time_column_, shape_value_column_);
    const auto blank = [&](unsigned at) { return p[at] == ' ' || p[at] == '\t'; };
    unsigned at = 0;
    for (int column = 1; column <= last_column; ++column) {
        while (at < line_text_end && blank(at)) ++at;
        if (at == line_text_end) return false;
        const unsigned start = at;
        while (at < line_text_end && !blank(at)) ++at;
        if (column == shape_time_column_) columns.time = {start, at};
        if (column == shape_value_column_) columns.value = {start, at};
    }
    while (at < line_text_end && blank(at)) ++at;
    columns.more_fields = at < line_text_end;
    return true;
}

// The same for a line whose fields end at the bits of `separators`.
[[gnu::always_inline]] inline bool Scanner::Separated_Columns(std::uint64_t separators,
                                                              unsigned line_text_end,
                                                              Shape_Columns& columns) const {
    const int last_column = std::max(shape_time_column_, shape_value_column_);
    unsigned field_start = 0;
    std::uint64_t later = separators;
    for (int column = 1; column <= last_column; ++column) {
        const bool last_field = later == 0;
        const unsigned field_end =
            last_field ? line_text_end : static_cast<unsigned>(std::countr_zero(later));
        if (column == shape_time_column_) columns.time = {field_start, field_end};
        if (column == shape_value_column_) columns.value = {field_start, field_end};
        if (last_field && column < last_column) return false;
        later &= later - 1;
        field_start = field_end + 1;
    }
    columns.more_fields = field_start <= line_text_end;
    return true;
}

// Measures the line at `p` into `shape`; false when it is not a plain line of at most 64
// bytes: a time and a value in their columns, each an optional sign, digits with at most
// one decimal point and maybe an exponent of one or two digits; blanks only before a
// number, quotes only around one. A line layout may have further columns, which hold no
// quote.
inline bool Scanner::Measure_Plain_Line(const char* p, Line_Shape& shape) const {
    const Shape_Masks masks(p);
    const std::uint64_t line_feeds = masks.Equal('\n');
    if (line_feeds == 0) return false;
    const auto line_end = static_cast<unsigned>(std::countr_zero(line_feeds));
    const std::uint64_t before_line_end = Low_Bits(line_end);
    const std::uint64_t separators = masks.Equal(separator_) & before_line_end;
    unsigned line_text_end = line_end;
    if (const std::uint64_t carriage = masks.Equal('\r') & before_line_end; carriage != 0) {
        // Only the CR of a CR LF: a lone CR ends a line of its own.
        if (carriage != std::uint64_t{1} << (line_end - 1)) return false;
        line_text_end = line_end - 1;
    }
    // Where the line's fields start and end, as far as the time's and value's columns.
    Shape_Columns columns;
    if (!(spaces_separate_ ? Blank_Separated_Columns(p, masks, line_text_end, columns)
                           : Separated_Columns(separators, line_text_end, columns))) {
        return false;
    }
    // A third field of the capture's own layout is the general reading's to pair.
    if (columns.more_fields && !further_columns_) return false;
    const std::array<unsigned, 2>& time_field = columns.time;
    const std::array<unsigned, 2>& value_field = columns.value;
    const std::uint64_t in_fields =
        Bits_Between(time_field[0], time_field[1]) | Bits_Between(value_field[0], value_field[1]);
    // Every quote of the line must be one around a number: a quote elsewhere could hold a
    // line end.
    const std::uint64_t quotes = masks.Equal('"') & Low_Bits(line_text_end);
    const std::uint64_t digits = masks.Digits();
    const std::uint64_t points = masks.Equal(decimal_point_);
    const std::uint64_t exponents = masks.Equal('e') | masks.Equal('E');
    const std::uint64_t signs = masks.Equal('-') | masks.Equal('+');
    // A number in [first, end): digits with at most one point, at least one digit, then
    // maybe an exponent of an optional sign and one or two digits (so always in range).
    struct Number_Places {
        unsigned mantissa_end = 0;
        unsigned exponent_start = 0;
        unsigned exponent_digits = 0;
    };
    const auto places = [&](unsigned first, unsigned end, Number_Places& out) {
        if (end <= first) return false;
        const std::uint64_t field = Bits_Between(first, end);
        const std::uint64_t e = exponents & field;
        out.mantissa_end = end;
        out.exponent_start = end;
        out.exponent_digits = 0;
        if (e != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(e));
            if ((e & (e - 1)) != 0) return false;
            unsigned start = at + 1;
            if (start < end && ((signs >> start) & 1U) != 0) ++start;
            const unsigned count = end > start ? end - start : 0;
            const std::uint64_t exponent_bytes = Bits_Between(start, end);
            if (count == 0 || count > 2 || (digits & exponent_bytes) != exponent_bytes) {
                return false;
            }
            out.mantissa_end = at;
            out.exponent_start = start;
            out.exponent_digits = count;
        }
        const std::uint64_t mantissa = Bits_Between(first, out.mantissa_end);
        const std::uint64_t mantissa_points = points & mantissa;
        // (x & (x - 1)) != 0: more than one point, without a popcount the baseline lacks.
        return ((digits | points) & mantissa) == mantissa && (digits & mantissa) != 0 &&
               (mantissa_points & (mantissa_points - 1)) == 0;
    };
    // The number of a field: blanks before it, maybe quotes around it (the forms of
    // 0.5, 4.98 and "0.5","4.98"); nothing after it.
    const std::uint64_t blanks = (masks.Equal(' ') | masks.Equal('\t')) & ~separators & in_fields;
    std::uint64_t expected_blanks = 0;
    std::uint64_t expected_quotes = 0;
    const auto number_of = [&](const std::array<unsigned, 2>& field, unsigned& start,
                               unsigned& end) {
        start = field[0];
        end = field[1];
        while (start < end && ((blanks >> start) & 1U) != 0) ++start;
        expected_blanks |= Bits_Between(field[0], start);
        if (start < end && p[start] == '"') {
            expected_quotes |= (std::uint64_t{1} << start) | (std::uint64_t{1} << (end - 1));
            ++start;
            --end;
        }
        return start < end;
    };
    unsigned time_start = 0;
    unsigned time_end = 0;
    unsigned value_start = 0;
    unsigned value_end = 0;
    if (!number_of(time_field, time_start, time_end) ||
        !number_of(value_field, value_start, value_end) || quotes != expected_quotes ||
        blanks != expected_blanks) {
        return false;
    }
    const auto is_sign = [&](unsigned at) { return ((signs >> at) & 1U) != 0; };
    Number_Places time_places;
    if (!places(time_start + (is_sign(time_start) ? 1U : 0U), time_end, time_places)) {
        return false;
    }
    const bool value_signed = is_sign(value_start);
    const unsigned value_digits_start = value_start + (value_signed ? 1U : 0U);
    Number_Places value_places;
    if (!places(value_digits_start, value_end, value_places)) return false;

    // The value's first 15 digits are kept: its text up to the last of them.
    const std::uint64_t mantissa_bytes =
        Bits_Between(value_digits_start, value_places.mantissa_end);
    const std::uint64_t mantissa_digits = digits & mantissa_bytes;
    const std::uint64_t point_bit = points & mantissa_bytes;
    std::uint64_t kept = mantissa_digits;
    std::uint64_t dropped = 0;
    for (int count = std::popcount(mantissa_digits); count > Decimal_Text::Kept_Digits; --count) {
        const std::uint64_t last = std::uint64_t{1} << (63 - std::countl_zero(kept));
        kept &= ~last;
        dropped |= last;
    }
    const std::uint64_t before_point = point_bit != 0 ? point_bit - 1 : ~std::uint64_t{0};
    const int fraction_kept = std::popcount(kept & ~before_point);
    const int integer_dropped = std::popcount(dropped & before_point);
    const auto text_end = static_cast<unsigned>(64 - std::countl_zero(kept));
    shape.exponent_offset = integer_dropped - fraction_kept;
    shape.exponent_start = value_places.exponent_start;
    shape.exponent_digits = value_places.exponent_digits;
    shape.exponent_negative =
        value_places.exponent_digits > 0 && p[value_places.exponent_start - 1] == '-';
    if (shape.exponent_digits == 0 && (shape.exponent_offset < Value_Conditions::Min_Exponent ||
                                       shape.exponent_offset > Value_Conditions::Max_Exponent)) {
        return false;
    }
    shape.negative = value_signed && p[value_start] == '-';
    // Whether the dropped digits are zeros is a matter of each line's digits, not of the
    // shape: any dropped digit makes ties with the bounds a matter for the exact reading.
    shape.text_ties = dropped != 0;
    shape.text_bytes = text_end - value_digits_start;
    const bool two_words = shape.text_bytes > 8;
    shape.text_words = (two_words ? 2U : 1U) + (shape.exponent_digits != 0 ? 2U : 0U);
    shape.text_word_at = static_cast<int>(text_end) - 8;
    shape.text_word_mask = Low_Bytes[two_words ? shape.text_bytes - 8 : shape.text_bytes];
    // A new shape's exponents have no bounds made yet.
    shape.slot = static_cast<std::uint8_t>(&shape - shapes_.data());
    exponent_text_bounds_made_[shape.slot] = 0;
    if (shape.exponent_digits == 0) {
        shape.text_bounds = Value_Text_Bounds(shape, p, shape.exponent_offset);
    }
    const std::uint64_t line_digits = digits & Low_Bits(line_end + 1);
    for (unsigned k = 0; k < Shape_Bytes; ++k) {
        const auto byte = static_cast<std::uint8_t>(p[k]);
        const bool in_line = k <= line_end;
        const bool digit = ((line_digits >> k) & 1U) != 0;
        shape.lowest[k] = !in_line ? 0 : digit ? std::uint8_t{'0'} : byte;
        shape.range[k] = !in_line ? 0xFF : digit ? 9 : 0;
    }
    shape.line_end = line_end;
    shape.places = Field_Places(time_start, time_end, value_start, value_end);
    {
        Line_Shape::Time_Places& time = shape.time;
        time.negative = p[time_start] == '-';
        time.digits_start = time_start + (is_sign(time_start) ? 1U : 0U);
        time.length = time_places.mantissa_end - time.digits_start;
        const std::uint64_t time_point =
            points & Bits_Between(time.digits_start, time_places.mantissa_end);
        time.point = time_point != 0
                         ? static_cast<unsigned>(std::countr_zero(time_point)) - time.digits_start
                         : time.length;
        time.field_start = time_start;
        time.exponent_key_start = 0;
        time.exponent_key_mask = 0;
        if (time_places.exponent_digits > 0) {
            // From the letter, over the exponent's sign if it has one.
            const unsigned exponent_start = time_places.exponent_start;
            const unsigned letter = exponent_start - (is_sign(exponent_start - 1) ? 2U : 1U);
            time.exponent_key_start = letter;
            time.exponent_key_mask =
                Low_Bytes[exponent_start + time_places.exponent_digits - letter];
        }
    }
    return true;
}

// Whether the line at `p` has exactly `shape`'s bytes but for its digits.
inline bool Scanner::Matches(const char* p, const Line_Shape& shape) {
    // Most lines of another shape end elsewhere: that is one byte to look at.
    if (p[shape.line_end] != '\n') return false;
    // A byte is outside its range where its distance above the lowest (wrapping round
    // below it) exceeds the range: a saturated difference that is not zero.
    const auto outside = [&](unsigned at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const auto of = [&](const std::array<std::uint8_t, Shape_Bytes>& bytes_of) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes_of.data() + at));
        };
        return _mm_subs_epu8(_mm_sub_epi8(bytes, of(shape.lowest)), of(shape.range));
    };
    __m128i any = _mm_or_si128(outside(0), outside(16));
    // A line longer than 32 bytes has 32 more to compare.
    if (shape.line_end >= 32) {
        any = _mm_or_si128(any, _mm_or_si128(outside(32), outside(48)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// The conditions of the value of a line that matches `shape`.
inline unsigned Scanner::Shaped_Value_Bits(const char* line, const Line_Shape& shape) const {
    const auto text_word = [&](int at) {
        return static_cast<std::int64_t>(__builtin_bswap64(Load_Eight(line + at)));
    };
    // Words and bounds are not negative, so a difference's sign is the comparison.
    const auto sign_of = [](std::int64_t difference) {
        return static_cast<unsigned>(static_cast<std::uint64_t>(difference) >> 63);
    };
    const auto one_word_bits = [&](const Digit_Word_Bounds::Text_Bounds& bounds) {
        const std::int64_t word =
            text_word(shape.text_word_at) & static_cast<std::int64_t>(shape.text_word_mask);
        // The differences' signs, two conditions a vector.
        const __m128i words = _mm_set1_epi64x(word);
        const auto signs = [&](std::size_t c) {
            const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(&bounds.low[c]));
            return static_cast<unsigned>(
                _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(words, lanes))));
        };
        return (signs(0) | signs(2) << 2) ^ bounds.flip;
    };
    if (shape.text_words == 1) [[likely]]
        return one_word_bits(shape.text_bounds);
    const Digit_Word_Bounds::Text_Bounds* bounds = &shape.text_bounds;
    if (shape.text_words >= 3) {
        const char* e = line + shape.exponent_start;
        int written = e[0] - '0';
        if (shape.exponent_digits == 2) written = 10 * written + (e[1] - '0');
        const int exponent = shape.exponent_offset + (shape.exponent_negative ? -written : written);
        if (exponent < Value_Conditions::Min_Exponent ||
            exponent > Value_Conditions::Max_Exponent) {
            return Converted_Value_Bits(line, shape.places);
        }
        bounds = &Exponent_Text_Bounds(shape, exponent, line);
        if (shape.text_words == 3) return one_word_bits(*bounds);
    }
    // Two words: most values differ from every bound in the high one already.
    const std::int64_t high =
        text_word(shape.text_word_at - 8) & static_cast<std::int64_t>(shape.text_word_mask);
    const std::int64_t by_high[3] = {high - bounds->high[0], high - bounds->high[1],
                                     high - bounds->high[2]};
    if (((by_high[0] == 0) | (by_high[1] == 0) | (by_high[2] == 0)) == 0) [[likely]] {
        return (sign_of(by_high[0]) | sign_of(by_high[1]) << 1 | sign_of(by_high[2]) << 2) ^
               bounds->flip;
    }
    return Low_Word_Value_Bits(line, shape, *bounds, high);
}

// The same for a value of two words whose high word equals a bound's.
unsigned Scanner::Low_Word_Value_Bits(const char* line, const Line_Shape& shape,
                                      const Digit_Word_Bounds::Text_Bounds& bounds,
                                      std::int64_t high) const {
    const Digit_Word_Bounds::Text_Words words{
        high, static_cast<std::int64_t>(__builtin_bswap64(Load_Eight(line + shape.text_word_at)))};
    if (shape.text_ties && Digit_Word_Bounds::Ties(bounds, words)) {
        return Converted_Value_Bits(line, shape.places);
    }
    unsigned bits = 0;
    for (unsigned c = 0; c < 3; ++c) {
        const Digit_Word_Bounds::Text_Words bound = bounds.Below(c);
        const bool below =
            words.high < bound.high || (words.high == bound.high && words.low < bound.low);
        bits |= (below ? 1U : 0U) << c;
    }
    return bits ^ bounds.flip;
}

// The text bounds of `shape`'s values at `exponent`, from `line`'s value, which shows where
// their digits and point stand.
inline Digit_Word_Bounds::Text_Bounds Scanner::Value_Text_Bounds(const Line_Shape& shape,
                                                                 const char* line,
                                                                 int exponent) const {
    const std::size_t end = static_cast<std::size_t>(shape.text_word_at) + 8;
    const std::string_view text(line + end - shape.text_bytes, shape.text_bytes);
    return shape.text_ties
               ? Digit_Word_Bounds::For_Text_Prefix(setup_.conditions, text, exponent,
                                                    shape.negative)
               : Digit_Word_Bounds::For_Text(setup_.conditions, text, exponent, shape.negative);
}

// The text bounds of `shape`'s values at `exponent`, made the first time it is met; `line`
// matches the shape.
inline const Digit_Word_Bounds::Text_Bounds& Scanner::Exponent_Text_Bounds(const Line_Shape& shape,
                                                                           int exponent,
                                                                           const char* line) const {
    const std::size_t slot = shape.slot;
    const auto step = static_cast<unsigned>(exponent - Value_Conditions::Min_Exponent);
    if (((exponent_text_bounds_made_[slot] >> step) & 1U) == 0) [[unlikely]] {
        Make_Exponent_Text_Bounds(slot, exponent, line);
    }
    return exponent_text_bounds_[slot][step];
}

void Scanner::Make_Exponent_Text_Bounds(std::size_t slot, int exponent, const char* line) const {
    const auto step = static_cast<unsigned>(exponent - Value_Conditions::Min_Exponent);
    exponent_text_bounds_[slot][step] = Value_Text_Bounds(shapes_[slot], line, exponent);
    exponent_text_bounds_made_[slot] |= std::uint64_t{1} << step;
}

// The shape of the line at `line`: the newest one's, else another one's, which becomes the
// newest; nullptr if none has it. `now` counts the lines read from shapes.
inline const Scanner::Line_Shape* Scanner::Matching_Shape(const char* line, unsigned& newest,
                                                          std::uint64_t now) {
    if (Matches(line, shapes_[newest])) return &shapes_[newest];
    return Other_Matching_Shape(line, newest, now);
}

// The same for a line that the newest shape does not match.
inline const Scanner::Line_Shape* Scanner::Other_Matching_Shape(const char* line, unsigned& newest,
                                                                std::uint64_t now) {
    const auto take = [&](unsigned slot) {
        shape_left_at_[newest] = now;
        previous_shape_ = newest;
        newest = slot;
        return &shapes_[slot];
    };
    // Lines of two shapes often alternate at random (a value's sign): the shape newest before
    // is tried next, where a branch can foresee it, not after others by turns.
    const unsigned previous = previous_shape_;
    if (previous != newest && Matches(line, shapes_[previous])) return take(previous);
    for (unsigned k = 1; k < Shape_Slots; ++k) {
        const unsigned slot = (newest + k) % Shape_Slots;
        if (slot != previous && Matches(line, shapes_[slot])) return take(slot);
    }
    return nullptr;
}

// Measures the line at `line` into the shape least recently used; nullptr if it has none.
inline const Scanner::Line_Shape* Scanner::Measured_Shape(const char* line, unsigned& newest,
                                                          std::uint64_t now) {
    unsigned replaced = newest == 0 ? 1 : 0;
    for (unsigned slot = 0; slot < Shape_Slots; ++slot) {
        if (slot == newest) continue;
        if (shapes_[slot].line_end == 0) {  // never measured
            replaced = slot;
            break;
        }
        if (shape_left_at_[slot] < shape_left_at_[replaced]) replaced = slot;
    }
    Line_Shape& shape = shapes_[replaced];
    if (!Measure_Plain_Line(line, shape)) {
        shape = Line_Shape{};
        return nullptr;
    }
    shape_left_at_[newest] = now;
    previous_shape_ = newest;
    newest = replaced;
    shaped_lines_at_measure_ = now;
    ++shapes_measured_;
    if (setup_.track_time_steps) Prepare_Time_Window(shape.time);
    return &shape;
}

// Reads plain lines, from the last shapes, a shape measured anew or their bytes alone, from
// `p` while the line starts before `limit`: how many. Their values join the window at once; the
// ring of kept fields gets the last of them when the run ends. Only after the piece's first
// records, whose values the piece's head keeps.
inline std::uint64_t Scanner::Read_Shaped_Lines(const char*& p, const char* limit) {
    // Both edges and the time steps have copies of the loops of their own, so that the
    // others run as they did.
    if (setup_.track_time_steps) {
        return setup_.both_edges ? Read_Shaped_Lines_Of<true, true>(p, limit)
                                 : Read_Shaped_Lines_Of<false, true>(p, limit);
    }
    return setup_.both_edges ? Read_Shaped_Lines_Of<true, false>(p, limit)
                             : Read_Shaped_Lines_Of<false, false>(p, limit);
}

template <bool Both, bool Track>
inline std::uint64_t Scanner::Read_Shaped_Lines_Of(const char*& p, const char* limit) {
    // Lines of other forms lose little to the attempt: after one that is not plain, the
    // next few are not tried, the more the longer they stay other.
    if (plain_lines_skipped_ > 0) {
        --plain_lines_skipped_;
        return 0;
    }
    Shaped_Lines recent;
    const std::uint64_t first_field = out_.fields;
    std::uint64_t records = 0;
    std::uint64_t window = ~window_bits_;  // turned over, as Keep_Run_Line keeps it
    unsigned newest = newest_shape_;
    // The lines not read from a shape; the others are, without an add a line to count them.
    std::uint64_t unshaped = 0;
    const auto now = [&] { return shaped_lines_ + (records - unshaped); };
    const char* line = p;
    Step_State steps = steps_;
    // A line is tried first against the newest shape, then the one newest before it (lines
    // of two shapes often alternate), or while shapes pause against one no line matches: so
    // the pause is tested only when a line misses both.
    static const Line_Shape no_shape{};
    const Line_Shape* tried = &no_shape;
    const Line_Shape* other = &no_shape;
    const auto try_first = [&] {
        const bool paused = measure_pause_left_ > 0;
        tried = paused ? &no_shape : &shapes_[newest];
        other = paused || previous_shape_ == newest ? &no_shape : &shapes_[previous_shape_];
    };
    // A line of the shape newest before makes it the newest, as Other_Matching_Shape does:
    // in the loop the two only change places; the slots learn it when a line misses both
    // and at the end (the shape left is the one left last either way, so the order in which
    // shapes are replaced stays).
    const auto note_shapes = [&] {
        if (tried == &no_shape || tried->slot == newest) return;
        shape_left_at_[newest] = now();
        previous_shape_ = newest;
        newest = tried->slot;
    };
    try_first();
    while (line < limit) {
        Field_Places places;
        unsigned bits = 0;
        unsigned length = 0;
        const Line_Shape* shape = tried;
        if (!Matches(line, *shape)) [[unlikely]] {
            if (Matches(line, *other)) {
                std::swap(tried, other);
                shape = tried;
            } else {
                shape = nullptr;
            }
        }
        if (shape == nullptr) [[unlikely]] {
            note_shapes();
            if (measure_pause_left_ > 0 && unshaped_lines_) {
                Unshaped_Run_Position run{line, limit, first_field, records, window, &recent};
                if constexpr (Track) {
                    steps_ = steps;
                    if (records > 0) last_time_text_ = recent[(records - 1) & 7].Time();
                }
                Read_Unshaped_Run<Both, Track>(run);
                if constexpr (Track) steps = steps_;
                unshaped += run.records - records;
                line = run.line;
                records = run.records;
                window = run.window;
                // The pause ended, or this line is not plain: it is read below.
                if (line >= limit) break;
            }
            // While shapes pause (they hardly repeat here) lines are read without them first.
            const bool paused = measure_pause_left_ > 0;
            if (paused) {
                --measure_pause_left_;
            } else {
                // The newest shape was tried already unless the pause ended above.
                shape = tried == &no_shape ? Matching_Shape(line, newest, now())
                                           : Other_Matching_Shape(line, newest, now());
                // A new shape takes the place of the one least recently used, unless shapes
                // hardly repeat here (numbers written at their shortest).
                if (shape == nullptr && May_Measure_Shape(now())) {
                    shape = Measured_Shape(line, newest, now());
                }
            }
            if (shape == nullptr) {
                length = unshaped_lines_ ? Read_Unshaped_Line(line, places, bits) : 0;
                if (length == 0 && paused) shape = Matching_Shape(line, newest, now());
                if (length == 0 && shape == nullptr) {
                    // Short runs make the pause grow, a long one starts it afresh.
                    plain_backoff_ = records >= 2 * Lines_Per_Shape
                                         ? 1
                                         : std::min<unsigned>(2 * plain_backoff_ + 1, 4096);
                    plain_lines_skipped_ = plain_backoff_;
                    break;
                }
                if (shape == nullptr) ++unshaped;
            }
            try_first();
        }
        if (shape != nullptr) {
            places = shape->places;
            bits = Shaped_Value_Bits(line, *shape);
            length = shape->line_end + 1;
        }
        Keep_Run_Line<Both, Track>(line, places, bits, length, first_field, records, window, recent,
                                   shape, steps);
    }
    note_shapes();
    newest_shape_ = newest;
    shaped_lines_ = now();
    if constexpr (Track) {
        steps_ = steps;
        if (records > 0) last_time_text_ = recent[(records - 1) & 7].Time();
    }
    if (records == 0) return 0;
    window_bits_ = ~window;
    out_.lines += records;
    for (std::uint64_t k = records - std::min<std::uint64_t>(records, 8); k < records; ++k) {
        const Shaped_Line read = recent[k];
        const std::uint64_t time_field = first_field + 2 * k;
        ring_[time_field & Ring_Mask] = {read.Time(), read.line};
        ring_[(time_field + 1) & Ring_Mask] = {read.Value(), read.line + read.places.Value_Start()};
    }
    out_.fields += 2 * records;
    p = line;
    return records;
}
#endif

}  // namespace
}  // namespace kiravo
