#pragma once

// The steps between the records' times: told by the times' digits where they can be, read exactly
// where they must, listed or bounded. Included by piece_scan.cpp alone, after the scanner's class,
// whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {

inline bool Scanner::Quick_Time_From(const Decimal_Text& number, Quick_Time& time) {
    if (number.exponent < -22 || number.exponent > 22) return false;
    const double mantissa = static_cast<double>(number.mantissa);
    const double magnitude =
        number.exponent < 0 ? mantissa / Exact_Powers[static_cast<std::size_t>(-number.exponent)]
                            : mantissa * Exact_Powers[static_cast<std::size_t>(number.exponent)];
    time.value = number.negative ? -magnitude : magnitude;
    time.error = 0.0;
    if (number.truncated) {
        // The dropped digits are less than one in the last kept place.
        const double place = number.exponent < 0
                                 ? 1.0 / Exact_Powers[static_cast<std::size_t>(-number.exponent)]
                                 : Exact_Powers[static_cast<std::size_t>(number.exponent)];
        time.error = place * (1.0 + 0x1p-40);
    }
    return true;
}

inline Scanner::Quick_Time Scanner::Quick_Time_Of(std::string_view text) const {
    Quick_Time time;
    const Decimal_Text number = Scan_Decimal(text, decimal_point_);
    if (!number.Is_Number() || !Quick_Time_From(number, time)) time = {Value_Of(text), 0.0};
    return time;
}

// The time whose mantissa is `length` bytes at `p` (digits and at most one point, at
// `point` or at `length` without one). Reads 17 bytes from `p`.
[[gnu::always_inline]] inline Scanner::Window_Time Scanner::Window_Of(const char* p,
                                                                      unsigned length,
                                                                      unsigned point, bool negative,
                                                                      int written_exponent) const {
    Window_Time time;
    const unsigned first = window_first_;
    if (point > 16 || written_exponent < -280 || written_exponent > 280) return time;
    const unsigned digits = length - (point < length ? 1U : 0U);
    // The point lies among the prefix's bytes or the window's, where the digits after it
    // move down one byte over it.
    const unsigned prefix_bytes = point <= first ? first + 1 : first;
    time.prefix = Load_Eight(p) & Low_Bytes[std::min(prefix_bytes, length)];
    const std::uint64_t before_point = Low_Bytes[point > first ? std::min(point - first, 8U) : 0];
    const std::uint64_t bytes =
        ((Load_Eight(p + first) & before_point) | (Load_Eight(p + first + 1) & ~before_point)) -
        0x3030303030303030ULL;
    // (A byte past the digits may borrow from the one after it, never from a digit.)
    const std::uint64_t in_window = Low_Bytes[digits > first ? std::min(digits - first, 8U) : 0];
    const auto magnitude = static_cast<std::int64_t>(Eight_Digits_Value(bytes & in_window));
    time.window = negative ? -magnitude : magnitude;
    time.form = point | (negative ? 32U : 0U) | (first << 6) |
                (static_cast<std::uint32_t>(written_exponent + 512) << 9);
    return time;
}

// The exponent of the places a time of this form is told in (its window's last digit's).
inline int Scanner::Units_Exponent(std::uint32_t form) {
    const int point = static_cast<int>(form & 31U);
    const int last = static_cast<int>((form >> 6) & 7U) + 7;
    return static_cast<int>(form >> 9) - 512 + point - 1 - last;
}

// Where the window of times of this form lies: its last digit four places below the
// piece's least step, so that a step carries past it once in a thousand at the most, and
// no later than the 15th digit, where a time's double is within 0.12 places of its digits.
inline unsigned Scanner::Window_First_For(std::uint32_t form) const {
    if (!(least_step_ > 0.0) || !std::isfinite(least_step_)) return 5;
    const int point = static_cast<int>(form & 31U);
    const int written = static_cast<int>(form >> 9) - 512;
    const int places = static_cast<int>(std::floor(std::log10(least_step_))) - 4;
    const int last = written + point - 1 - places;
    return static_cast<unsigned>(std::clamp(last - 7, 0, 7));
}
#if defined(__SSE2__)

// Window_Of's masks for the times of a shape.
[[gnu::noinline]] void Scanner::Prepare_Time_Window(Line_Shape::Time_Places& form) const {
    const unsigned first = window_first_;
    const unsigned digits = form.length - (form.point < form.length ? 1U : 0U);
    const unsigned prefix_bytes = form.point <= first ? first + 1 : first;
    form.prefix_mask = Low_Bytes[std::min(prefix_bytes, form.length)];
    form.before_point = Low_Bytes[form.point > first ? std::min(form.point - first, 8U) : 0];
    form.in_window = Low_Bytes[digits > first ? std::min(digits - first, 8U) : 0];
    form.form =
        form.point > 16 ? Unread_Form : form.point | (form.negative ? 32U : 0U) | (first << 6);
}

// The time of a line of a run: its places from its shape, or for a line without one (no
// exponent then, only a sign, digits and at most one point) from its bytes. `texts` gives
// the time before it and its own.
template <class Texts>
[[gnu::always_inline]] inline void Scanner::Track_Line_Time(const char* line,
                                                            const Field_Places& places,
                                                            const Line_Shape* shape,
                                                            std::uint64_t field, const Texts& texts,
                                                            Step_State& steps) {
    Window_Time time;
    if (shape != nullptr) {
        const Line_Shape::Time_Places& form = shape->time;
        int written = 0;
        if (form.exponent_digits != 0) {
            const char* e = line + form.exponent_start;
            written = e[0] - '0';
            if (form.exponent_digits == 2) written = 10 * written + (e[1] - '0');
            if (form.exponent_negative) written = -written;
        }
        const char* const p = line + form.digits_start;
        time.prefix = Load_Eight(p) & form.prefix_mask;
        const std::uint64_t bytes = ((Load_Eight(p + window_first_) & form.before_point) |
                                     (Load_Eight(p + window_first_ + 1) & ~form.before_point)) -
                                    0x3030303030303030ULL;
        time.window =
            (static_cast<std::int64_t>(Eight_Digits_Value(bytes & form.in_window)) ^ form.sign) -
            form.sign;
        // (An unreadable form has every bit set already.)
        time.form = form.form | (static_cast<std::uint32_t>(written + 512) << 9);
    } else {
        const char* const start = line + places.Time_Start();
        const unsigned length = places.Time_End() - places.Time_Start();
        const unsigned sign = (*start == '-' || *start == '+') ? 1U : 0U;
        const char* const digits = start + sign;
        const unsigned digits_length = length - sign;
        const auto points = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)),
                           _mm_set1_epi8(decimal_point_))));
        const unsigned point =
            std::min(static_cast<unsigned>(std::countr_zero(points | 0x10000U)), digits_length);
        time = Window_Of(digits, digits_length, point, *start == '-', 0);
    }
    Track_Time(time, texts, field, steps);
}
#endif

// The same for a time field read by the general reading.
inline Scanner::Window_Time Scanner::Text_Window(std::string_view text) const {
    Decimal_Text number;
    const char* const end = text.data() + text.size();
    if (text.empty() || Scan_Decimal_Prefix(text.data(), end, decimal_point_, number) != end ||
        !number.Is_Number()) {
        return {};
    }
    std::size_t at = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') ++at;
    const std::size_t exponent_at = text.find_first_of("eE", at);
    const std::size_t mantissa_end = std::min(exponent_at, text.size());
    int written_exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::size_t e = exponent_at + 1;
        const bool exponent_negative = text[e] == '-';
        if (text[e] == '-' || text[e] == '+') ++e;
        if (text.size() - e > 3) return {};
        for (; e < text.size(); ++e) written_exponent = 10 * written_exponent + (text[e] - '0');
        if (exponent_negative) written_exponent = -written_exponent;
    }
    const std::size_t point_at = text.find(decimal_point_, at);
    const std::size_t length = mantissa_end - at;
    const std::size_t point = std::min(point_at, mantissa_end) - at;
    // Window_Of reads 17 bytes: a copy of the mantissa, padded.
    std::array<char, 32> padded{};
    if (length > 24) return {};
    std::memcpy(padded.data(), text.data() + at, length);
    return Window_Of(padded.data(), static_cast<unsigned>(length), static_cast<unsigned>(point),
                     negative, written_exponent);
}

// The step from the time before (`before_text`) to this one (field `field`) is listed
// unless it surely went forward and is no longer than the piece's usual steps allow (its
// least step times the halfway between 1 and the gap factor): so the bound of the steps
// not listed stays near the usual interval, and few steps are read exactly. Most steps are
// told by the difference of the windows: a time whose window ends by its 15th digit lies
// within 0.12 places of its double, so a difference of d (at least 2) is a step forward of
// at most d + 2 places, the times' dropped digits and every rounding counted.
template <class Texts>
[[gnu::always_inline]] inline void Scanner::Track_Time(const Window_Time& time, const Texts& texts,
                                                       std::uint64_t field, Step_State& steps) {
    if ((static_cast<unsigned>(time.form == steps.units_form) &
         static_cast<unsigned>(time.prefix == steps.last_prefix)) != 0) {
        // (Windows of negative times are negative: they step forward as they fall.)
        const std::int64_t step = time.window - steps.last_window;
        steps.last_window = time.window;
        // 2 <= step <= list_above_units in one comparison.
        if (static_cast<std::uint64_t>(step - 2) <=
            static_cast<std::uint64_t>(steps.list_above_units - 2)) [[likely]] {
            steps.most_units = std::max(steps.most_units, step);
            return;
        }
    }
    steps_ = steps;
    const auto [before_text, text] = texts();
    Track_Step_Exactly(before_text, text, field, time);
    steps = steps_;
}

// Within a few units in the last place, which the bounds allow for.
inline double Scanner::Power_Of_Ten(int exponent) {
    if (exponent < -22 || exponent > 22) return std::pow(10.0, exponent);
    return exponent < 0 ? 1.0 / Exact_Powers[static_cast<std::size_t>(-exponent)]
                        : Exact_Powers[static_cast<std::size_t>(exponent)];
}

// The steps told in places of units_form's join the bound in seconds.
inline void Scanner::Flush_Units() {
    if (steps_.most_units > 0) {
        const double upper = static_cast<double>(steps_.most_units + 2) *
                             Power_Of_Ten(Units_Exponent(steps_.units_form)) * (1.0 + 0x1p-50);
        out_.time_steps.unlisted_bound = std::max(out_.time_steps.unlisted_bound, upper);
        steps_.most_units = 0;
    }
}

// Steps of times of `form` are told in its places from now on; the limits follow.
inline void Scanner::Set_Units(std::uint32_t form) {
    Flush_Units();
    steps_.units_form = form;
    Set_Unit_Limits();
}

inline void Scanner::Set_Unit_Limits() {
    const double place = Power_Of_Ten(Units_Exponent(steps_.units_form));
    // At least 2, which the runs' one comparison needs (a step allowed is only not listed:
    // the bound still holds it).
    steps_.list_above_units =
        static_cast<std::int64_t>(std::clamp(list_above_ / place - 4.0, 2.0, 1e18));
}

// A step not told by the digits: its times as doubles, from the digits where they are all
// there (the double the exact reading gives) and with their error otherwise.
[[gnu::noinline]] void Scanner::Track_Step_Exactly(std::string_view before_text,
                                                   std::string_view text, std::uint64_t field,
                                                   const Window_Time& read) {
    const Quick_Time before = Quick_Time_Of(before_text);
    const Quick_Time time = Quick_Time_Of(text);
    const double step = time.value - before.value;
    bool forward = step >= 0.0;
    double upper = step;
    const double error = time.error + before.error;
    if (error != 0.0) {
        // The kept digits' error, both times' rounding and the step's.
        const double slack =
            error + (std::fabs(time.value) + std::fabs(before.value) + std::fabs(step)) * 0x1p-50;
        forward = step > slack;
        upper = (step + slack) * (1.0 + 0x1p-50);
    }
    if (!forward || upper > list_above_) {
        List_Step(before_text, text, field);
    } else {
        out_.time_steps.unlisted_bound = std::max(out_.time_steps.unlisted_bound, upper);
        if (step > 0.0 && step < least_step_) {
            least_step_ = step;
            list_above_ = std::min(setup_.time_step_limit, upper * (1.0 + setup_.gap_factor) / 2.0);
        }
    }
    steps_.last_prefix = Stale_Prefix;
    steps_.last_window = read.window;
    if (read.form != Unread_Form) {
        // The window follows the steps: the next time is read where this one's would be.
        const unsigned first = Window_First_For(read.form);
        const std::uint32_t form = (read.form & ~(7U << 6)) | (first << 6);
        if (form != steps_.units_form) {
            window_first_ = first;
#if defined(__SSE2__)
            for (Line_Shape& shape : shapes_) Prepare_Time_Window(shape.time);
#endif
            Set_Units(form);
        } else {
            Set_Unit_Limits();
        }
        if (form == read.form) steps_.last_prefix = read.prefix;
    }
}

[[gnu::noinline]] void Scanner::List_Step(std::string_view before_text, std::string_view text,
                                          std::uint64_t field) {
    out_.time_steps.listed.push_back({field, Value_Of(before_text), Value_Of(text)});
}

}  // namespace
}  // namespace kiravo
