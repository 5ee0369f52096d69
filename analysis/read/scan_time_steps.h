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

// The decimal of a whole time field, as Scan_Decimal gives it: measured at once where the
// bytes after it may be read.
inline Decimal_Text Scanner::Time_Decimal(std::string_view text) const {
    constexpr std::ptrdiff_t Measured_Bytes = 48;
    // (A text may lie outside the piece's bytes: a field put together, or none.)
    if (text.data() >= base_ && text.data() < end_ && end_ - text.data() >= Measured_Bytes) {
        Decimal_Text number;
        if (Measure_Short_Decimal(text.data(), decimal_point_, number) ==
            text.data() + text.size()) {
            return number;
        }
    }
    return Scan_Decimal(text, decimal_point_);
}

inline Scanner::Quick_Time Scanner::Quick_Time_Of(std::string_view text) const {
    Quick_Time time;
    const Decimal_Text number = Time_Decimal(text);
    if (!number.Is_Number() || !Quick_Time_From(number, time)) time = {Value_Of(text), 0.0};
    return time;
}

// The value of a window's digits as bytes of 0 to 9, the first lowest.
inline std::int64_t Scanner::Window_Value(std::uint64_t digits) {
    auto pairs = static_cast<std::uint32_t>(digits);
    // Bytes 0 and 2 become the two pairs' values; one product then puts the first pair's
    // hundreds and the second pair into bits 16 to 31 (the first pair alone stays below them).
    pairs = pairs * 10 + (pairs >> 8);
    const std::uint32_t value = ((pairs & 0x00FF00FFU) * (1U + (100U << 16))) >> 16;
    return static_cast<std::int64_t>(value);
}

// The window's bytes from `p` less '0' each: over the point, those after it move down one.
// (A byte past the digits may borrow from the one after it, never from a digit.)
inline std::uint64_t Scanner::Window_Bytes(const char* p) const {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    if (window_holds_point_ != 0) [[unlikely]] {
        std::uint32_t after = 0;
        std::memcpy(&after, p + 1, sizeof after);
        const auto before_point = static_cast<std::uint32_t>(window_before_point_);
        bytes = (bytes & before_point) | (after & ~before_point);
    }
    return bytes - 0x30303030U;
}

// The digits of a window from `start` in a mantissa that ends at `mantissa_end`.
inline std::uint64_t Scanner::Window_Digits_Mask(int start, const Time_Text& text) const {
    const int digits = static_cast<int>(text.mantissa_end) - start -
                       (text.point < text.mantissa_end ? static_cast<int>(window_holds_point_) : 0);
    return Low_Bytes[static_cast<std::size_t>(std::clamp(digits, 0, Window_Digits))];
}

// The time whose field's bytes are at `t` (17 bytes read from the window's start on).
inline Scanner::Window_Time Scanner::Window_Of(const char* t, const Time_Text& text) const {
    Window_Time time;
    const int start = Window_Start(text.point);
    if (start < static_cast<int>(text.sign_bytes) || start > static_cast<int>(Most_Key_Bytes) ||
        text.exponent < -280 || text.exponent > 280) {
        return time;
    }
    const auto at = static_cast<unsigned>(start);
    time.key = (Load_Eight(t) & Low_Bytes[at]) | (std::uint64_t{text.point} << 56);
    time.exponent_key = text.exponent_key;
    const std::int64_t magnitude =
        Window_Value(Window_Bytes(t + at) & Window_Digits_Mask(start, text));
    time.window = t[0] == '-' ? -magnitude : magnitude;
    time.exponent = text.exponent;
    return time;
}

// Where the window lies for a time like `text`: its last digit one place below the piece's
// least step, so that a step carries past it once in a thousand at the most and is told to
// a tenth, unless more than seven bytes of this time would lie before it (and with at least
// one before it, so that the key holds the sign).
inline int Scanner::Window_Places_For(const Time_Text& text) const {
    // Before any step, the longest one allowed, which is some usual steps long, stands for
    // the least.
    const double least = least_step_ > 0.0 && std::isfinite(least_step_)   ? least_step_
                         : list_above_ > 0.0 && std::isfinite(list_above_) ? list_above_ / 10.0
                                                                           : 0.0;
    int places = 0;
    if (least > 0.0) {
        // (A least step of decimal times read as doubles may lie just below its power of
        // ten: so its place is taken from a little above it.)
        places = text.exponent - static_cast<int>(std::floor(std::log10(least) + 0.01)) + 1 -
                 Window_Digits;
        places = std::clamp(places, -24, 24);
    }
    const int point = static_cast<int>(text.point);
    int start = point + (places >= 0 ? places + 1 : places);
    start = std::clamp(start, 1, static_cast<int>(Most_Key_Bytes));
    if (start == point) {
        // Not at the point itself: after it where the bytes allow, else before it.
        start = point + 1 <= static_cast<int>(Most_Key_Bytes) ? point + 1 : point - 1;
    }
    if (start < static_cast<int>(text.sign_bytes)) return window_places_;
    return start < point ? start - point : start - point - 1;
}

inline void Scanner::Place_Window(int places) {
    window_places_ = places;
    window_start_from_point_ = places >= 0 ? places + 1 : places;
    // After the point the window is its bytes as they lie; over it, those after it move down.
    window_before_point_ =
        Low_Bytes[static_cast<std::size_t>(places < 0 ? std::min(-places, 8) : 8)];
    window_holds_point_ = places < 0 ? 1U : 0U;
#if defined(__SSE2__)
    for (Line_Shape& shape : shapes_) Prepare_Time_Window(shape.time);
    // (Planned again by the caller, for the time it has.)
    unshaped_time_.key_top = Unread_Key;
    unshaped_time_.prefix_mask = 0;
#endif
}

#if defined(__SSE2__)
// The key's and window's masks for the times of a shape.
[[gnu::noinline]] void Scanner::Prepare_Time_Window(Line_Shape::Time_Places& form) const {
    Time_Text text;
    text.sign_bytes = form.digits_start - form.field_start;
    text.point = text.sign_bytes + form.point;
    text.mantissa_end = text.sign_bytes + form.length;
    const int start = Window_Start(text.point);
    form.sign = form.negative ? -1 : 0;
    form.exponent_window = !form.negative && window_holds_point_ == 0;
    form.plain_window = form.exponent_window && form.exponent_key_mask == 0;
    if (start < static_cast<int>(text.sign_bytes) || start > static_cast<int>(Most_Key_Bytes) ||
        text.point > 16) {
        form.prefix_mask = 0;
        form.key_top = Unread_Key;
        form.window_start = form.field_start;
        form.in_window = 0;
        return;
    }
    form.prefix_mask = Low_Bytes[static_cast<std::size_t>(start)];
    form.key_top = std::uint64_t{text.point} << 56;
    form.window_start = form.field_start + static_cast<unsigned>(start);
    form.in_window = static_cast<std::uint32_t>(Window_Digits_Mask(start, text));
}

// The time of a line of a run: its places from its shape, or for a line without one (no
// exponent then, only a sign, digits and at most one point) from its bytes. `texts` gives
// the time before it and its own.
template <class Texts>
[[gnu::always_inline]] inline void Scanner::Track_Line_Time(const char* line,
                                                            const Field_Places& places,
                                                            const Line_Shape* shape,
                                                            const Texts& texts, Step_State& steps) {
    std::uint64_t key = 0;
    std::uint64_t exponent_key = 0;
    std::int64_t window = 0;
    if (shape != nullptr) {
        const Line_Shape::Time_Places& form = shape->time;
        key = (Load_Eight(line + form.field_start) & form.prefix_mask) | form.key_top;
        if (form.plain_window) [[likely]] {
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, line + form.window_start, sizeof bytes);
            window = Window_Value((bytes - 0x30303030U) & form.in_window);
        } else {
            Other_Shaped_Time(line, form, exponent_key, window);
        }
    } else {
        // The time runs from the line's first byte to the separator. Most lines have their
        // point where the last time read exactly had it: the plan made for it holds.
        const unsigned end = places.Time_End();
        const Unshaped_Time_Plan& plan = unshaped_time_;
        if ((static_cast<unsigned>(line[plan.point] == decimal_point_) &
             static_cast<unsigned>(plan.point < end)) != 0) [[likely]] {
            key = (Load_Eight(line) & plan.prefix_mask) | plan.key_top;
            const std::uint64_t bytes = Window_Bytes(line + plan.window_start);
            window = (Window_Value(bytes & plan.in_window_by_end[end]) ^ plan.sign) - plan.sign;
        } else {
            const Window_Time time = Unshaped_Time_Window(line, end);
            key = time.key;
            window = time.window;
        }
    }
    Track_Time(key, exponent_key, window, texts, steps);
}

// A shaped time with an exponent, a sign or a point in its window.
[[gnu::always_inline]] inline void Scanner::Other_Shaped_Time(const char* line,
                                                              const Line_Shape::Time_Places& form,
                                                              std::uint64_t& exponent_key,
                                                              std::int64_t& window) const {
    exponent_key = Load_Eight(line + form.exponent_key_start) & form.exponent_key_mask;
    if (form.exponent_window) [[likely]] {
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, line + form.window_start, sizeof bytes);
        window = Window_Value((bytes - 0x30303030U) & form.in_window);
        return;
    }
    window = Window_Value(Window_Bytes(line + form.window_start) & form.in_window);
    if (form.sign != 0) window = -window;
}

// A time of a line without a shape whose point lies elsewhere.
[[gnu::noinline]] Scanner::Window_Time Scanner::Unshaped_Time_Window(const char* line,
                                                                     unsigned end) const {
    const auto points = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)), _mm_set1_epi8(decimal_point_))));
    Time_Text text;
    text.sign_bytes = (static_cast<unsigned char>(line[0] - '+') & ~2U) == 0 ? 1U : 0U;
    text.point = std::min(static_cast<unsigned>(std::countr_zero(points | 0x10000U)), end);
    text.mantissa_end = end;
    return Window_Of(line, text);
}

inline void Scanner::Plan_Unshaped_Times(const Time_Text& text, bool negative) {
    Unshaped_Time_Plan& plan = unshaped_time_;
    const int start = Window_Start(text.point);
    plan.point = std::min(text.point, 63U);
    plan.sign = negative ? -1 : 0;
    // (At least one byte before the window, so that the key holds the sign.)
    if (start < 1 || start > static_cast<int>(Most_Key_Bytes) || text.exponent_key != 0 ||
        text.point >= text.mantissa_end) {
        plan.prefix_mask = 0;
        plan.key_top = Unread_Key;
        return;
    }
    plan.prefix_mask = Low_Bytes[static_cast<std::size_t>(start)];
    plan.key_top = std::uint64_t{text.point} << 56;
    plan.window_start = static_cast<unsigned>(start);
    Time_Text ending = text;
    for (unsigned end = 0; end < plan.in_window_by_end.size(); ++end) {
        ending.mantissa_end = std::max(end, text.point + 1);
        plan.in_window_by_end[end] = Window_Digits_Mask(start, ending);
    }
}
#endif

inline Scanner::Parsed_Time Scanner::Parse_Time(std::string_view text) const {
    Parsed_Time parsed;
    if (text.empty() || !Time_Decimal(text).Is_Number()) return parsed;
    Time_Text& places = parsed.places;
    const std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    places.sign_bytes = static_cast<unsigned>(at);
    const std::size_t exponent_at = text.find_first_of("eE", at);
    const std::size_t mantissa_end = std::min(exponent_at, text.size());
    if (mantissa_end > 24) return parsed;
    std::memcpy(parsed.padded.data(), text.data(), mantissa_end);
    if (exponent_at != std::string_view::npos) {
        std::size_t e = exponent_at + 1;
        const bool exponent_negative = text[e] == '-';
        if (text[e] == '-' || text[e] == '+') ++e;
        if (text.size() - e > 3) return parsed;
        int written = 0;
        for (; e < text.size(); ++e) written = 10 * written + (text[e] - '0');
        places.exponent = exponent_negative ? -written : written;
        std::array<char, 8> exponent_bytes{};
        std::memcpy(exponent_bytes.data(), text.data() + exponent_at, text.size() - exponent_at);
        places.exponent_key = Load_Eight(exponent_bytes.data());
    }
    places.mantissa_end = static_cast<unsigned>(mantissa_end);
    places.point = static_cast<unsigned>(std::min(text.find(decimal_point_, at), mantissa_end));
    parsed.read = true;
    return parsed;
}

// The step from the time before (`before_text`) to this one (field `field`) is listed unless
// it surely went forward and is no longer than the piece's usual steps allow (its least step
// times the halfway between 1 and the gap factor): so the bound of the steps not listed stays
// near the usual interval, and few steps are read exactly. Most steps are told by the
// difference of the windows: a difference of d (at least 2) is a step forward of at most d + 2
// places, the times' dropped digits and every rounding counted.
[[gnu::always_inline]] inline bool Scanner::Tells_Step(std::uint64_t key,
                                                       std::uint64_t exponent_key,
                                                       std::int64_t window,
                                                       Step_State& steps) const {
    // (Windows of negative times are negative: they step forward as they fall.)
    const std::int64_t step = window - steps.last_window;
    const bool same_key = ((key ^ last_key_) | (exponent_key ^ last_exponent_key_)) == 0;
    steps.last_window = window;
    // 2 <= step <= the allowed in one comparison.
    return same_key && static_cast<std::uint64_t>(step - 2) <= allowed_above_two_;
}

template <class Texts>
[[gnu::always_inline]] inline void Scanner::Track_Time(std::uint64_t key,
                                                       std::uint64_t exponent_key,
                                                       std::int64_t window, const Texts& texts,
                                                       Step_State& steps) {
    const std::int64_t window_before = steps.last_window;
    if (Tells_Step(key, exponent_key, window, steps)) [[likely]] {
        return;
    }
    const Step_Texts step = texts();
    // Of one key the window tells whether the time may have stayed; a time written again as
    // it was (a coarse time column) changes nothing, as the step before has set the bound.
    const bool same_key = ((key ^ last_key_) | (exponent_key ^ last_exponent_key_)) == 0;
    if (same_key && window == window_before && Same_Time_Text(step)) return;
    steps_ = steps;
    Track_Step_Exactly(step.before, step.time, step.field, same_key);
    steps = steps_;
}

// Two time fields' texts alike: at once where 16 bytes from each may be read.
inline bool Scanner::Same_Time_Text(const Step_Texts& texts) {
    const std::string_view a = texts.time;
    const std::string_view b = texts.before;
    if (a.size() != b.size()) return false;
#if defined(__SSE2__)
    constexpr std::size_t Block = 16;
    if (texts.padded && a.size() <= Block) {
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data())),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data())))));
        const unsigned compared = (1U << a.size()) - 1U;
        return (equal & compared) == compared;
    }
#endif
    return a == b;
}

// Within a few units in the last place, which the bounds allow for.
inline double Scanner::Power_Of_Ten(int exponent) {
    if (exponent < -22 || exponent > 22) return std::pow(10.0, exponent);
    return exponent < 0 ? 1.0 / Exact_Powers[static_cast<std::size_t>(-exponent)]
                        : Exact_Powers[static_cast<std::size_t>(exponent)];
}

// Whether steps may be told in places of units_exponent_: not before the longest allowed is
// known, nor where a told step of 2, the least the runs' one comparison lets through, may be
// longer (4 places). The longest told step then joins the bound in seconds.
inline bool Scanner::Set_Unit_Limits() {
    const double place = Power_Of_Ten(units_exponent_);
    const double allowed = std::floor(list_above_ / place - 4.0);
    if (!(allowed >= 2.0) || !(allowed <= 1e18)) return false;
    allowed_above_two_ = static_cast<std::uint64_t>(allowed) - 2;
    const double upper = (allowed + 2.0) * place * (1.0 + 0x1p-50);
    out_.time_steps.unlisted_bound = std::max(out_.time_steps.unlisted_bound, upper);
    return true;
}

// Makes the time `parsed` the one the next step is told from, in its places.
inline void Scanner::Step_From(const Parsed_Time& parsed) {
    if (!parsed.read) {
        last_key_ = Stale_Key;
        return;
    }
#if defined(__SSE2__)
    if (parsed.places.exponent_key == 0) {
        Plan_Unshaped_Times(parsed.places, parsed.padded[0] == '-');
    }
#endif
    const Window_Time read = Window_Of(parsed.padded.data(), parsed.places);
    if (read.key == Unread_Key) {
        last_key_ = Stale_Key;
        return;
    }
    units_exponent_ = Units_Exponent(read.exponent);
    // Places too coarse leave every step to be read exactly, until the window moves.
    last_key_ = Set_Unit_Limits() ? read.key : Stale_Key;
    last_exponent_key_ = read.exponent_key;
    steps_.last_window = read.window;
}

// A step not told by the digits: its times as doubles, from the digits where they are all
// there (the double the exact reading gives) and with their error otherwise.
[[gnu::noinline]] void Scanner::Track_Step_Exactly(std::string_view before_text,
                                                   std::string_view text, std::uint64_t field,
                                                   bool same_key) {
    if (text == before_text) {
        // A time written again as it was (a coarse time column): it stayed, and the steps go
        // on from it as from the one before.
        out_.time_steps.unlisted_bound = std::max(out_.time_steps.unlisted_bound, 0.0);
        return;
    }
    // The time before is most often the last one read here (a step after repeats of it).
    const Quick_Time before =
        last_read_.Holds(before_text) ? last_read_.time : Quick_Time_Of(before_text);
    const Quick_Time time = Quick_Time_Of(text);
    last_read_.Keep(text, time);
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
    bool least_moved = false;
    if (!forward || upper > list_above_) {
        // (A time whose digits are all kept is the double the exact reading gives.)
        if (before.error == 0.0 && time.error == 0.0) {
            out_.time_steps.listed.push_back({field, before.value, time.value});
        } else {
            List_Step(before_text, text, field);
        }
    } else {
        out_.time_steps.unlisted_bound = std::max(out_.time_steps.unlisted_bound, upper);
        if (step > 0.0 && step < least_step_) {
            least_step_ = step;
            list_above_ = std::min(setup_.Step_Limit(), upper * (1.0 + setup_.gap_factor) / 2.0);
            least_moved = true;
        }
    }
    // A time of the last one's key, with the same least step, would place the window and the
    // key where they are: only its window moves, which the step has taken.
    if (same_key && !least_moved) return;
    // The window follows the steps: the next time is read where this one's would be.
    const Parsed_Time parsed = Parse_Time(text);
    if (!parsed.read) {
        last_key_ = Stale_Key;
        return;
    }
    const int window_places = Window_Places_For(parsed.places);
    if (window_places != window_places_) Place_Window(window_places);
    Step_From(parsed);
}

[[gnu::noinline]] void Scanner::List_Step(std::string_view before_text, std::string_view text,
                                          std::uint64_t field) {
    out_.time_steps.listed.push_back({field, Value_Of(before_text), Value_Of(text)});
}

}  // namespace
}  // namespace kiravo
