#include "analysis/scan/plain_lines.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <array>

#include "analysis/read/field_reading.h"

namespace kiravo {

namespace {

constexpr std::uint64_t Ring_Mask = Field_Rings::Mask;

template <std::size_t Size>
constexpr std::array<std::uint8_t, Size> Filled(std::uint8_t byte) {
    std::array<std::uint8_t, Size> filled{};
    filled.fill(byte);
    return filled;
}

// The class of each byte that a plain line may hold, one bit each; every other byte is 0.
namespace byte_class {
constexpr std::uint8_t Digit = 1, Period = 2, Comma = 4, Minus = 8, Plus = 16, Line_Feed = 32,
                       Carriage_Return = 64, Exponent = 128;  // E or e
}  // namespace byte_class

// What one line of two plain fields looks like, and what follows from it: a line whose bytes
// have the same classes is read with the same positions and lengths. The value's sign is left
// out, so that a sign that comes and goes with the noise does not make another shape: the
// classes are those of the bytes before it (the head) and those from the value's first digit
// or period on (the rest).
struct Line_Shape {
    // Classes no byte has, so that no line matches an empty shape.
    alignas(32) std::array<std::uint8_t, 32> head_classes = Filled<32>(0xFF);
    alignas(32) std::array<std::uint8_t, 32> rest_classes = Filled<32>(0xFF);
    // Where each digit of the value goes, from the 16 bytes of the rest: right-aligned, the
    // period left out, zeros in front.
    alignas(16) std::array<std::uint8_t, 16> digit_places = Filled<16>(0x80);
    const Value_Conditions::Decimal_Bounds* bounds = nullptr;  // without an exponent
    std::uint32_t head_bytes = 0;
    std::uint32_t rest_bytes = ~0U;  // to the line end, and the byte after a lone CR
    unsigned value_from = 0;         // where the value, and so its sign if any, starts
    unsigned time_from = 0;          // from the line's start, or from the rest's
    unsigned rest_length = 0;        // from the rest's start to the next line's
    bool may_pass_2_53 = false;      // 16 digits can
    // The value's exponent: where its digits start in the rest, how many (0: none, and then
    // `bounds` holds for every line), its sign, and the fraction digits it is offset by.
    unsigned exponent_from = 0;
    unsigned exponent_digits = 0;
    bool exponent_negative = false;
    int fraction = 0;
};

// The class of each byte.
__attribute__((target("avx2"), always_inline)) inline __m256i Classify(__m256i bytes) {
    using namespace byte_class;
    // By the low and the high half of a byte; bytes from 0x80 on look up 0.
    constexpr char Digit_Or_Exponent = static_cast<char>(Digit | Exponent);  // 5, E and e
    constexpr char Exponent_Byte = static_cast<char>(Exponent);
    const __m256i by_low =
        _mm256_setr_epi8(Digit, Digit, Digit, Digit, Digit, Digit_Or_Exponent, Digit, Digit, Digit,
                         Digit, Line_Feed, Plus, Comma, Minus | Carriage_Return, Period, 0, Digit,
                         Digit, Digit, Digit, Digit, Digit_Or_Exponent, Digit, Digit, Digit, Digit,
                         Line_Feed, Plus, Comma, Minus | Carriage_Return, Period, 0);
    const __m256i by_high =
        _mm256_setr_epi8(Line_Feed | Carriage_Return, 0, Period | Comma | Minus | Plus, Digit,
                         Exponent_Byte, 0, Exponent_Byte, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         Line_Feed | Carriage_Return, 0, Period | Comma | Minus | Plus, Digit,
                         Exponent_Byte, 0, Exponent_Byte, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(by_low, bytes),
        _mm256_shuffle_epi8(by_high,
                            _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F))));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load_32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The bytes whose class has bit `Bit`.
template <int Bit>
__attribute__((target("avx2"), always_inline)) inline std::uint32_t With_Class_Bit(
    __m256i classes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(classes, 7 - Bit)));
}

// Whether the bytes of `classes` picked by `bytes` have the classes `expected`.
__attribute__((target("avx2"), always_inline)) inline bool Same_Classes(
    __m256i classes, const std::array<std::uint8_t, 32>& expected, std::uint32_t bytes) {
    const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        classes, _mm256_load_si256(reinterpret_cast<const __m256i*>(expected.data())))));
    return (bytes & ~same) == 0;
}

// Where the rest of the line at `p` starts, if it has `shape`: after the value's sign.
inline const char* Rest_Of(const char* p, const Line_Shape& shape) {
    const char sign = p[shape.value_from];
    return p + shape.value_from + static_cast<unsigned>((sign == '-') | (sign == '+'));
}

// The classes of a line's bytes that a number is made of, one bit a byte.
struct Line_Masks {
    std::uint32_t digits = 0;
    std::uint32_t periods = 0;
    std::uint32_t signs = 0;
    std::uint32_t exponents = 0;
};

// Where the parts of a number stand.
struct Number_Layout {
    bool plain = false;
    unsigned digits_from = 0;
    unsigned exponent_at = 0;  // the field's end without an exponent
    unsigned exponent_digits_from = 0;
    unsigned exponent_digits = 0;
};

// The layout of the number in [from, to), plain if it is an optional sign, digits with at most
// one period (at least one digit) and an optional exponent of one or two digits: every such
// number is within range.
__attribute__((target("bmi,bmi2"), always_inline)) inline Number_Layout Layout_Of(
    const Line_Masks& masks, unsigned from, unsigned to) {
    Number_Layout layout;
    layout.digits_from = from + ((masks.signs >> from) & 1U);
    const std::uint32_t bits = _bzhi_u32(~0U, to) & ~_bzhi_u32(~0U, layout.digits_from);
    const std::uint32_t exponent_bits = bits & masks.exponents;
    layout.exponent_at = exponent_bits != 0 ? _tzcnt_u32(exponent_bits) : to;
    const std::uint32_t number_bits = bits & _bzhi_u32(~0U, layout.exponent_at);
    if ((number_bits & masks.digits) == 0 || (number_bits & ~(masks.digits | masks.periods)) != 0 ||
        _blsr_u32(number_bits & masks.periods) != 0) {
        return layout;
    }
    if (exponent_bits != 0) {
        const unsigned after = layout.exponent_at + 1;
        layout.exponent_digits_from = after + ((masks.signs >> after) & 1U);
        // No digits at all for "e" or "e-" at the field's end.
        layout.exponent_digits =
            to > layout.exponent_digits_from ? to - layout.exponent_digits_from : 0;
        const std::uint32_t exponent_digit_bits =
            _bzhi_u32(~0U, to) & ~_bzhi_u32(~0U, layout.exponent_digits_from);
        if (layout.exponent_digits == 0 || layout.exponent_digits > 2 ||
            (exponent_digit_bits & ~masks.digits) != 0) {
            return layout;
        }
    }
    layout.plain = true;
    return layout;
}

// Measures the line at `p`, whose byte classes are `line_classes`, into `shape`; false,
// leaving `shape` alone, for a line that is not two plain fields. Kept out of the loop: rare.
template <bool Time_First>
__attribute__((target("avx2,bmi,bmi2"), noinline)) bool Measure_Line(
    const char* p, __m256i line_classes, const Value_Conditions& conditions, Line_Shape& shape) {
    const std::uint32_t commas = With_Class_Bit<2>(line_classes);
    const std::uint32_t line_feeds = With_Class_Bit<5>(line_classes);
    const std::uint32_t carriage_returns = With_Class_Bit<6>(line_classes);
    const std::uint32_t digits = With_Class_Bit<0>(line_classes);
    const std::uint32_t periods = With_Class_Bit<1>(line_classes);
    const std::uint32_t signs = With_Class_Bit<3>(line_classes) | With_Class_Bit<4>(line_classes);
    // A comma first, then a line end, within the first 31 bytes: a CR in the last one might
    // have its LF beyond them.
    const std::uint32_t line_ends = (line_feeds | carriage_returns) & 0x7FFFFFFFU;
    const std::uint32_t delimiters = commas | line_ends;
    const std::uint32_t first = _blsi_u32(delimiters);
    const std::uint32_t second = _blsi_u32(_blsr_u32(delimiters));
    if ((first & commas) == 0 || (second & line_ends) == 0) return false;
    const unsigned comma_at = _tzcnt_u32(first);
    const unsigned line_end_at = _tzcnt_u32(second);
    const unsigned length =
        line_end_at + 1 + ((carriage_returns & (line_feeds >> 1)) >> line_end_at & 1U);
    const unsigned time_from = Time_First ? 0 : comma_at + 1;
    const unsigned time_to = Time_First ? comma_at : line_end_at;
    const unsigned value_from = Time_First ? comma_at + 1 : 0;
    const unsigned value_to = Time_First ? line_end_at : comma_at;
    const std::uint32_t exponents = With_Class_Bit<7>(line_classes);
    const Line_Masks masks{digits, periods, signs, exponents};
    if (!Layout_Of(masks, time_from, time_to).plain) return false;
    const Number_Layout value = Layout_Of(masks, value_from, value_to);
    if (!value.plain) return false;
    const unsigned digits_from = value.digits_from;
    const std::uint32_t value_periods =
        periods & _bzhi_u32(~0U, value.exponent_at) & ~_bzhi_u32(~0U, digits_from);
    unsigned integer_digits = value.exponent_at - digits_from;
    unsigned fraction = 0;
    if (value_periods != 0) {
        const unsigned period_at = _tzcnt_u32(value_periods);
        integer_digits = period_at - digits_from;
        fraction = value.exponent_at - period_at - 1;
    }
    const unsigned all_digits = integer_digits + fraction;
    if ((integer_digits > 8) | (fraction > 8)) return false;

    Line_Shape measured;
    for (unsigned t = 0; t < all_digits; ++t) {
        const unsigned source = t < integer_digits ? t : t + 1;
        measured.digit_places[16 - all_digits + t] = static_cast<std::uint8_t>(source);
    }
    measured.fraction = static_cast<int>(fraction);
    measured.bounds = &conditions.Bounds(-measured.fraction);
    if (value.exponent_digits != 0) {
        measured.exponent_from = value.exponent_digits_from - digits_from;
        measured.exponent_digits = value.exponent_digits;
        const unsigned sign_at = value.exponent_at + 1;
        measured.exponent_negative = value.exponent_digits_from > sign_at &&
                                     ((With_Class_Bit<3>(line_classes) >> sign_at) & 1U) != 0;
    }
    measured.may_pass_2_53 = all_digits == 16;
    measured.value_from = value_from;
    measured.time_from = Time_First ? time_from : time_from - digits_from;
    measured.rest_length = length - digits_from;
    // After a lone CR, the byte that is not an LF belongs to the shape too: the same line
    // ended by CR LF is another.
    const unsigned lone_carriage_return =
        (carriage_returns >> line_end_at) & 1U & static_cast<unsigned>(length == line_end_at + 1);
    measured.head_bytes = _bzhi_u32(~0U, value_from);
    measured.rest_bytes = _bzhi_u32(~0U, measured.rest_length + lone_carriage_return);
    _mm256_store_si256(reinterpret_cast<__m256i*>(measured.head_classes.data()), line_classes);
    _mm256_store_si256(reinterpret_cast<__m256i*>(measured.rest_classes.data()),
                       Classify(Load_32(p + digits_from)));
    shape = measured;
    return true;
}

// Reads lines of exactly two fields from `p` for as long as both are plain decimals (an
// optional sign, digits, at most one period; the value field with at most 8 digits on each side
// of it). A line shaped like one of the last two takes their measurements as they are, checked
// with two 32-byte classifications. The time field is only checked (being plain, it cannot be
// beyond range, so it is read when a transition needs it) and the value is compared, not
// divided out. `field` is the index of the field at `p`, at least 10, and is advanced; returns
// where the first line it does not take starts.
template <bool Time_First>
__attribute__((target("avx2,bmi,bmi2"))) const char* Read_Lines(
    const char* p, const char* const end, std::uint64_t& field, const Value_Conditions& conditions,
    Field_Rings& rings, std::vector<Chunk_Candidate>& candidates) {
    const auto inverted = static_cast<int>(conditions.Inverted());
    std::array<Line_Shape, 2> shapes{};
    unsigned next_to_replace = 0;
    std::uint64_t i = field;
    std::uint64_t history = rings.conditions;
    while (p < end) {
        const __m256i line_classes = Classify(Load_32(p));
        const Line_Shape* shape = &shapes[0];
        const char* rest = Rest_Of(p, *shape);
        __m256i rest_bytes = Load_32(rest);
        if (!Same_Classes(line_classes, shape->head_classes, shape->head_bytes) ||
            !Same_Classes(Classify(rest_bytes), shape->rest_classes, shape->rest_bytes)) {
            shape = &shapes[1];
            rest = Rest_Of(p, *shape);
            rest_bytes = Load_32(rest);
            if (!Same_Classes(line_classes, shape->head_classes, shape->head_bytes) ||
                !Same_Classes(Classify(rest_bytes), shape->rest_classes, shape->rest_bytes)) {
                // A new shape: measure the line.
                Line_Shape& replaced = shapes[next_to_replace];
                if (!Measure_Line<Time_First>(p, line_classes, conditions, replaced)) break;
                shape = &replaced;
                next_to_replace ^= 1U;
                rest = Rest_Of(p, *shape);
                rest_bytes = Load_32(rest);
            }
        }
        const char* const next_line = rest + shape->rest_length;
        if (next_line > end) break;

        // The digits to 16 bytes, then two, four and eight digits at a time.
        const __m128i digit_values = _mm_shuffle_epi8(
            _mm_sub_epi8(_mm256_castsi256_si128(rest_bytes), _mm_set1_epi8('0')),
            _mm_load_si128(reinterpret_cast<const __m128i*>(shape->digit_places.data())));
        const __m128i pairs = _mm_maddubs_epi16(digit_values, _mm_set1_epi16(0x010A));
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
        const __m128i eights =
            _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));
        const auto halves = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
        const std::uint64_t mantissa = (halves & 0xFFFFFFFFU) * 100000000U + (halves >> 32);
        if (shape->may_pass_2_53 && mantissa > (std::uint64_t{1} << 53)) break;
        const std::int64_t negative = -static_cast<std::int64_t>(p[shape->value_from] == '-');
        const auto signed_mantissa = (static_cast<std::int64_t>(mantissa) ^ negative) - negative;
        // The three comparisons at once, against the bounds for the value's decimal exponent.
        const Value_Conditions::Decimal_Bounds* decimal_bounds = shape->bounds;
        if (shape->exponent_digits != 0) {
            const char* const exponent_text = rest + shape->exponent_from;
            int exponent = exponent_text[0] - '0';
            if (shape->exponent_digits == 2) exponent = 10 * exponent + (exponent_text[1] - '0');
            exponent = (shape->exponent_negative ? -exponent : exponent) - shape->fraction;
            if (exponent < Value_Conditions::Min_Exponent ||
                exponent > Value_Conditions::Max_Exponent) {
                break;
            }
            decimal_bounds = &conditions.Bounds(exponent);
        }
        const __m256i bounds =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(decimal_bounds->data()));
        const __m256i below = _mm256_cmpgt_epi64(bounds, _mm256_set1_epi64x(signed_mantissa));
        const auto value_conditions =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(below)) ^ inverted);

        const std::uint64_t value_field = Time_First ? i + 1 : i;
        const std::uint64_t time_field = Time_First ? i : i + 1;
        rings.texts[time_field & Ring_Mask] = (Time_First ? p : rest) + shape->time_from;
        rings.texts[value_field & Ring_Mask] = p + shape->value_from;
        history = (history << 4) | value_conditions;
        if (Completes_Window(history)) {
            candidates.push_back({value_field,
                                  Field_Value(rings.texts[(value_field - 9) & Ring_Mask], end),
                                  Field_Value(rings.texts[(value_field - 8) & Ring_Mask], end)});
        }
        i += 2;
        p = next_line;
    }
    field = i;
    rings.conditions = history;
    return p;
}

}  // namespace

bool Has_Plain_Line_Reading() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                  __builtin_cpu_supports("bmi2");
    return supported;
}

const char* Read_Plain_Lines(const char* p, const char* end, std::uint64_t& field, bool time_first,
                             const Value_Conditions& conditions, Field_Rings& rings,
                             std::vector<Chunk_Candidate>& candidates) {
    return time_first ? Read_Lines<true>(p, end, field, conditions, rings, candidates)
                      : Read_Lines<false>(p, end, field, conditions, rings, candidates);
}

}  // namespace kiravo

#else

namespace kiravo {

bool Has_Plain_Line_Reading() {
    return false;
}

const char* Read_Plain_Lines(const char* p, const char*, std::uint64_t&, bool,
                             const Value_Conditions&, Field_Rings&, std::vector<Chunk_Candidate>&) {
    return p;
}

}  // namespace kiravo

#endif
