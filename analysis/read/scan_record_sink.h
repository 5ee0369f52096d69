#pragma once

// The record sink, which every reading hands its fields to: the ring of kept texts, the values'
// conditions in the five-record window, and the candidates, crossings and outline they give.
// Included by piece_scan.cpp alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {
#if defined(__SSE2__)

// A line of a run joins it: its places, and its value's conditions in the window, turned over
// (a window it completes is a candidate); `shape` is the line's, if it has one.
template <bool Both, bool Track>
[[gnu::always_inline]] inline void Scanner::Keep_Run_Line(
    const char*& line, Field_Places places, unsigned bits, unsigned length,
    std::uint64_t first_field, std::uint64_t& records, std::uint64_t& window, Shaped_Lines& recent,
    const Line_Shape* shape, Step_State& steps) {
    recent.Keep(records, line, places);
    if constexpr (Track) {
        // The texts only for a step read exactly: most steps need neither.
        // (A run's lines all have the room after them that shapes read.)
        const auto texts = [&]() -> Step_Texts {
            return {records > 0 ? recent[(records - 1) & 7].Time() : last_time_text_,
                    recent[records & 7].Time(), first_field + 2 * records, records > 0};
        };
        Track_Line_Time(line, places, shape, texts, steps);
    }
    // A run keeps its window turned over (the conditions a record lacks): the test of a
    // complete one is then of one word against none.
    constexpr unsigned Record_Conditions = (1U << record_window::Condition_Bits) - 1;
    window = (window << record_window::Condition_Bits) | (bits ^ Record_Conditions);
    if (Completes_Any_Window<Both>(~window)) [[unlikely]] {
        Add_Shaped_Candidate(first_field, records, recent);
    }
    ++records;
    line += length;
}

[[gnu::noinline]] void Scanner::Add_Shaped_Candidate(std::uint64_t first_field,
                                                     std::uint64_t record,
                                                     const Shaped_Lines& recent) {
    // A position's record lies `back_of` it records before this one: in this run, or in
    // the ring before it.
    using record_window::Oldest_Position;
    using record_window::Stepped_Position;
    const std::uint64_t value_field = first_field + 2 * record + 1;
    constexpr auto back_of = [](int position) {
        return static_cast<std::uint64_t>(position - record_window::Newest_Position);
    };
    std::string_view time;
    std::string_view value;
    if (record >= back_of(Oldest_Position)) {
        time = recent[(record - back_of(Oldest_Position)) & 7].Time();
        value = recent[(record - back_of(Oldest_Position)) & 7].Value();
    } else {
        time = ring_[record_window::Time_Field(value_field, Oldest_Position) & Ring_Mask].text;
        value = ring_[record_window::Value_Field(value_field, Oldest_Position) & Ring_Mask].text;
    }
    out_.candidates.push_back({value_field, Value_Of(time), Value_Of(value)});
    if (setup_.both_edges) {
        constexpr auto back = back_of(Stepped_Position);
        if (!Confirms_Falling(
                record >= back
                    ? recent[(record - back) & 7].Value()
                    : ring_[record_window::Value_Field(value_field, Stepped_Position) & Ring_Mask]
                          .text)) {
            return;
        }
    }
    if (setup_.gather_crossings) {
        const auto text_of = [&](int k, bool time_field) {
            const int position = record_window::Position_From_Oldest(k);
            const auto back = back_of(position);
            if (record >= back) {
                const Shaped_Line line = recent[record - back];
                return time_field ? line.Time() : line.Value();
            }
            return ring_[(record_window::Value_Field(value_field, position) -
                          (time_field ? 1 : 0)) &
                         Ring_Mask]
                .text;
        };
        Add_Crossing(out_.candidates.back(), text_of);
    }
}
#endif

inline double Scanner::Value_Of(std::string_view text) const {
    const Number_Reading reading = Convert_Decimal(text, decimal_point_);
    return reading.status == Number_Reading::Status::Number ? reading.value : 0.0;
}

// Keeps the text of the next record field, field `out_.fields`: its value waits until a
// transition or the piece's edge needs it.
inline void Scanner::Keep_Field(std::string_view text, const char* start) {
    const std::uint64_t i = out_.fields;
    ring_[i & Ring_Mask] = {text, start};
    if (i < Piece_Result::Edge_Fields) out_.head[i] = Value_Of(text);
    if (setup_.track_time_steps && ((state_.field_parity + i) & 1U) == 0) {
        const std::string_view before = last_time_text_;
        last_time_text_ = text;
        const Parsed_Time parsed = Parse_Time(text);
        if (i >= Piece_Result::Time_Steps::From_Field) {
            const Window_Time time =
                parsed.read ? Window_Of(parsed.padded.data(), parsed.places) : Window_Time{};
            const auto texts = [&] { return Step_Texts{before, text, i}; };
            Track_Time(time.key, time.exponent_key, time.window, texts, steps_);
        } else {
            // Only what the time was: the piece's first steps are the joiner's.
            Step_From(parsed);
        }
    }
}

// Both edges: a falling candidate (position 5 above the lower threshold, so above the upper
// one) stays only when position 4's value, `stepped`, lies below the upper threshold, which
// the conditions do not tell; a rising one always. Otherwise the candidate is taken back.
inline bool Scanner::Confirms_Falling(std::string_view stepped) {
    const Piece_Candidate& candidate = out_.candidates.back();
    if (!(candidate.value > setup_.edge_thresholds.lower)) return true;
    if (Value_Of(stepped) < setup_.edge_thresholds.upper) return true;
    out_.candidates.pop_back();
    return false;
}

// The conditions of value field `i` join the window; a window it completes is a candidate.
inline void Scanner::Add_Value_Bits(std::uint64_t i, unsigned bits) {
    window_bits_ = (window_bits_ << record_window::Condition_Bits) | bits;
    // (Both edges test on here at a branch: the fields read here cost far more than it.)
    if (record_window::Is_Full(i) &&
        (Completes_Window(window_bits_) ||
         (setup_.both_edges && Completes_Falling_Window(window_bits_)))) {
        using record_window::Oldest_Position;
        using record_window::Time_Field;
        using record_window::Value_Field;
        out_.candidates.push_back(
            {i, Value_Of(ring_[Time_Field(i, Oldest_Position) & Ring_Mask].text),
             Value_Of(ring_[Value_Field(i, Oldest_Position) & Ring_Mask].text)});
        if (setup_.both_edges &&
            !Confirms_Falling(
                ring_[Value_Field(i, record_window::Stepped_Position) & Ring_Mask].text))
            [[unlikely]] {
            return;
        }
        if (setup_.gather_crossings) [[unlikely]] {
            const auto text_of = [&](int k, bool time_field) {
                const auto field = Time_Field(i, record_window::Position_From_Oldest(k));
                return ring_[(field + (time_field ? 0 : 1)) & Ring_Mask].text;
            };
            Add_Crossing(out_.candidates.back(), text_of);
        }
    }
}

// The records around the candidate's crossing of the level: only the values up to it and
// the two times are converted (ten conversions a candidate took 9 % of a run).
template <class Text_Of>
[[gnu::noinline]] void Scanner::Add_Crossing(const Piece_Candidate& candidate,
                                             const Text_Of& text_of) {
    Piece_Result::Crossing crossing;
    double values[5] = {candidate.value};
    const int pair = First_Crossing(
        [&](int k) {
            if (k > 0) values[k] = Value_Of(text_of(k, false));
            return values[k];
        },
        setup_.crossing_level,
        setup_.both_edges && candidate.value > setup_.edge_thresholds.lower ? Edge_Polarity::Falling
        : setup_.both_edges                                                 ? Edge_Polarity::Rising
                            : setup_.crossing_polarity);
    crossing.pair = pair;
    if (pair < 0) {
        crossing.records = {{candidate.time, candidate.value}, {candidate.time, candidate.value}};
    } else {
        const double before_time = pair == 0 ? candidate.time : Value_Of(text_of(pair, true));
        crossing.records = {{before_time, values[pair]},
                            {Value_Of(text_of(pair + 1, true)), values[pair + 1]}};
    }
    out_.crossings.push_back(crossing);
}

// A time field read the fast way: a number in range.
inline void Scanner::Record_Time_Field(std::string_view text, const char* start) {
    Keep_Field(text, start);
    ++out_.fields;
}

// A value field read the fast way.
inline void Scanner::Record_Value_Field(std::string_view text, const char* start,
                                        const Decimal_Text& number) {
    Keep_Field(text, start);
    Add_Value_Bits(out_.fields, Value_Bits(number, text, decimal_point_, setup_.conditions));
    ++out_.fields;
}

// A record field that the layout's rules have let through; false after a failure.
inline bool Scanner::Record_Field(std::string_view text, const char* start, bool is_number_required,
                                  int column, const Decimal_Text* measured) {
    const std::uint64_t i = out_.fields;
    const bool is_value = ((state_.field_parity + i) & 1U) != 0;
    Keep_Field(text, start);
    const Decimal_Text number =
        measured != nullptr ? *measured : Scan_Decimal(text, decimal_point_);
    if (!number.Is_Number()) {
        if (is_number_required) {
            Fail_Not_A_Number(text, column, is_value);
            return false;
        }
        ++out_.non_numeric;
        out_.first_non_numeric = std::min(out_.first_non_numeric, i);
    } else if (May_Be_Out_Of_Range(number) && Convert_Decimal(text, decimal_point_).status ==
                                                  Number_Reading::Status::Out_Of_Range) {
        Fail_Beyond_Range(text, column, is_value);
        return false;
    }
    if (is_value) {
        Add_Value_Bits(i, number.Is_Number()
                              ? Value_Bits(number, text, decimal_point_, setup_.conditions)
                              : setup_.conditions.Of(0.0));
        if (setup_.gather_outline) {
            if (i >= 1) {
                Gather(i);
            } else {
                out_.has_orphan_value = true;
                out_.orphan_value = Value_Of(text);
            }
        }
    }
    ++out_.fields;
    return true;
}

inline bool Scanner::Completes_Window(std::uint64_t bits) {
    using record_window::Conditions_At;
    constexpr std::uint64_t Complete =
        Conditions_At(record_window::Oldest_Position, Value_Conditions::Before) |
        Conditions_At(record_window::Stepped_Position, Value_Conditions::Stepped) |
        Conditions_At(record_window::Newest_Position, Value_Conditions::Newest);
    return (bits & Complete) == Complete;
}

// Both edges, on the rising conditions: position 5 above the upper threshold, position 4
// not above it, position 1 below the lower one (the joiner confirms position 4 below).
inline bool Scanner::Completes_Falling_Window(std::uint64_t bits) {
    using record_window::Conditions_At;
    constexpr std::uint64_t Tested =
        Conditions_At(record_window::Oldest_Position, Value_Conditions::Newest) |
        Conditions_At(record_window::Stepped_Position, Value_Conditions::Newest) |
        Conditions_At(record_window::Newest_Position, Value_Conditions::Before);
    constexpr std::uint64_t Held =
        Conditions_At(record_window::Oldest_Position, Value_Conditions::Newest) |
        Conditions_At(record_window::Newest_Position, Value_Conditions::Before);
    return (bits & Tested) == Held;
}

// Of the hot loops, a run on both edges has copies of its own that test both windows, so
// that the others test as they did.
template <bool Both>
inline bool Scanner::Completes_Any_Window(std::uint64_t bits) {
    if constexpr (Both) {
        return (static_cast<unsigned>(Completes_Window(bits)) |
                static_cast<unsigned>(Completes_Falling_Window(bits))) != 0;
    }
    return Completes_Window(bits);
}

inline void Scanner::Gather(std::uint64_t value_field) {
    const Kept_Field& time_field = ring_[(value_field - 1) & Ring_Mask];
    const double time = Value_Of(time_field.text);
    const double value = Value_Of(ring_[value_field & Ring_Mask].text);
    // Numbered by the time field's index here; the joiner knows the record's number.
    const auto record = static_cast<std::int64_t>(value_field - 1);
    if (outline_open_ && bucket_.records >= setup_.outline_bucket_records) {
        out_.outline.push_back(bucket_);
        outline_open_ = false;
    }
    if (!outline_open_) {
        bucket_ = Signal_Bucket{time, time, value, value, record, 0, Offset(time_field.start)};
        outline_open_ = true;
    }
    bucket_.last_time = time;
    bucket_.min_value = std::min(bucket_.min_value, value);
    bucket_.max_value = std::max(bucket_.max_value, value);
    ++bucket_.records;
}

}  // namespace
}  // namespace kiravo
