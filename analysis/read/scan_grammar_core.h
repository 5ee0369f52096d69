#pragma once

// The grammar's core: fields, quotes, line ends, header lines, byte order marks and failures, and
// the general reading that drives each layout, handing the accelerators the lines they can read.
// Included by piece_scan.cpp alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {

// Reads the field at `p`. In a line layout a line end ends the field but is left for the
// caller (it ends the record); in Field_Pairs it is consumed like a separator.
inline Field Scanner::Read_Field(const char* p) const {
    Field field;
    field.start = p;
    while (p < end_ && classes_(*p) == Blank) ++p;
    if (p == end_) {
        field.kind = final_ ? Field::Kind::None : Field::Kind::Incomplete;
        return field;
    }
    const std::uint8_t first = classes_(*p);
    if (first == Separator) {
        field.kind = Field::Kind::Empty;
        field.next = p + 1;
        field.ends_at_separator = true;
        return field;
    }
    if (first == Line_Feed || first == Carriage_Return) {
        field.kind = Field::Kind::Blank_Line;
        field.ends_line = true;
        field.next = p;
        return field;
    }
    if (first == Quote) return Read_Quoted(field, p);
    const char* q = p;
    while (q < end_) {
        const std::uint8_t c = classes_(*q);
        if (c == Separator || c == Line_Feed || c == Carriage_Return) break;
        if (spaces_separate_ && c == Blank) break;
        ++q;
    }
    if (q == end_ && !final_) {
        if (static_cast<std::size_t>(q - p) > Max_Field_Length) {
            field.kind = Field::Kind::Long;
            field.text = std::string_view(p, Max_Field_Length);
            return field;
        }
        field.kind = Field::Kind::Incomplete;
        return field;
    }
    const char* last = q;
    while (last > p && classes_(last[-1]) == Blank) --last;
    if (static_cast<std::size_t>(last - p) > Max_Field_Length) {
        field.kind = Field::Kind::Long;
        field.text = std::string_view(p, Max_Field_Length);
        field.next = q;
        return Finish_Delimiter(field, q);
    }
    field.text = std::string_view(p, static_cast<std::size_t>(last - p));
    return Finish_Delimiter(field, q);
}

// The quote that closes a quoted field opened before `open`. In the line layouts that other
// programs export, a doubled quote is a quote of the text (RFC 4180); the capture's own
// layout closes at the first. Null where none is here; `undecided` where the data ends
// right after a quote that the next byte may double.
inline const char* Scanner::Closing_Quote(const char* open, bool& undecided) const {
    undecided = false;
    const char* at = open;
    for (;;) {
        const void* close = std::memchr(at, '"', static_cast<std::size_t>(end_ - at));
        if (close == nullptr || !doubled_quotes_) return static_cast<const char*>(close);
        const char* quote = static_cast<const char*>(close);
        if (quote + 1 == end_) {
            undecided = !final_;
            return quote;
        }
        if (quote[1] != '"') return quote;
        at = quote + 2;
    }
}

inline Field Scanner::Read_Quoted(Field& field, const char* p) const {
    field.quoted = true;
    const char* open = p + 1;
    bool undecided = false;
    const char* close = Closing_Quote(open, undecided);
    if (undecided) {
        field.kind = Field::Kind::Incomplete;
        return field;
    }
    if (close == nullptr) {
        if (static_cast<std::size_t>(end_ - open) > Max_Field_Length) {
            field.kind = Field::Kind::Long;
            field.text = std::string_view(open, Max_Field_Length);
            return field;
        }
        if (!final_) {
            field.kind = Field::Kind::Incomplete;
            return field;
        }
        // A quote that never closes takes the rest of the file.
        field.text = std::string_view(open, static_cast<std::size_t>(end_ - open));
        field.next = end_;
        return field;
    }
    const char* closing = close;
    const char* first = open;
    const char* last = closing;
    // Blanks inside the quotes are no part of a number either.
    while (first < last && classes_(*first) == Blank) ++first;
    while (last > first && classes_(last[-1]) == Blank) --last;
    field.text = std::string_view(first, static_cast<std::size_t>(last - first));
    if (field.text.size() > Max_Field_Length) {
        field.kind = Field::Kind::Long;
        field.text = field.text.substr(0, Max_Field_Length);
    }
    const char* q = closing + 1;
    while (q < end_ && classes_(*q) == Blank && !spaces_separate_) ++q;
    if (spaces_separate_) {
        field.next = q;
        return Finish_Delimiter(field, q);
    }
    if (q == end_ && !final_) {
        field.kind = Field::Kind::Incomplete;
        return field;
    }
    const std::uint8_t c = q < end_ ? classes_(*q) : std::uint8_t{Other};
    if (c == Separator || c == Line_Feed || c == Carriage_Return) {
        return Finish_Delimiter(field, q);
    }
    // Anything else starts the next field.
    field.next = q;
    return field;
}

// `q` is at the field's delimiter (or the end of the data).
inline Field Scanner::Finish_Delimiter(Field& field, const char* q) const {
    if (q == end_) {
        field.next = q;
        return field;
    }
    const std::uint8_t c = classes_(*q);
    if (c == Separator) {
        field.next = q + 1;
        field.ends_at_separator = true;
    } else if (c == Line_Feed || c == Carriage_Return) {
        field.ends_line = true;
        field.next = q;  // the caller consumes the line end
    } else {
        field.next = q;  // a run of blanks separates: the caller skips it
    }
    return field;
}

// Consumes the line end at `p`: nullptr when its CR may be followed by an LF not yet here.
inline const char* Scanner::Past_Line_End(const char* p) const {
    if (*p == '\n') return p + 1;
    if (p + 1 == end_) return final_ ? p + 1 : nullptr;
    return p[1] == '\n' ? p + 2 : p + 1;
}

// The common field, a number (maybe quoted, maybe with blanks around it) and its
// delimiter, read in one pass; false, and nothing read, for anything else, which
// Read_Field then reads by the same rules.
inline bool Scanner::Read_Number_Field(const char* p, Field& field, Decimal_Text& number) const {
    field.start = p;
    while (p < end_ && classes_(*p) == Blank) ++p;
    const bool quoted = p < end_ && *p == '"';
    if (quoted) ++p;
    const char* stop = Scan_Decimal_Prefix(p, end_, decimal_point_, number);
    if (!number.Is_Number()) return false;
    field.text = std::string_view(p, static_cast<std::size_t>(stop - p));
    // A field past the limit is one wherever it lies: the general reading says so.
    if (field.text.size() > Max_Field_Length) return false;
    if (quoted) {
        if (stop >= end_ || *stop != '"') return false;
        ++stop;
    }
    if (!spaces_separate_) {
        while (stop < end_ && classes_(*stop) == Blank) ++stop;
    }
    if (stop >= end_) return false;
    const std::uint8_t c = classes_(*stop);
    if (c == Separator) {
        field.next = stop + 1;
        field.ends_line = false;
        return true;
    }
    if (c == Line_Feed || c == Carriage_Return) {
        field.next = stop;
        field.ends_line = true;
        return true;
    }
    if (spaces_separate_ && c == Blank) {
        field.next = stop;
        field.ends_line = false;
        return true;
    }
    return false;
}

// A failing field, placed by its record or, where records are lines, its line and column.
inline Failure Scanner::Field_Failure(Failure_Cause in_record, Failure_Cause in_line, int column,
                                      bool is_value) const {
    const bool by_line = setup_.layout.records == Layout::Records::Lines;
    return {.cause = by_line ? in_line : in_record,
            .name = is_value ? "value" : "time",
            .column = column};
}

// The failure's place in the file is the joiner's to give: the piece keeps the field and the
// line ends before it. Failures are made in cold code, kept apart from the loops that may
// fail; those loops only call these (a call that takes the line's columns as arguments,
// forced out of line, cost the general reading of lines some 3% more instructions).
[[gnu::cold, gnu::noinline]] inline void Scanner::Fail(Analysis_Error::Kind kind, Failure failure) {
    out_.end = Piece_Result::End::Failed;
    out_.error_kind = kind;
    out_.error = std::move(failure);
    out_.error_field = out_.fields;
    out_.error_line = out_.lines;
    failed_ = true;
}

[[gnu::cold, gnu::noinline]] inline void Scanner::Fail(Analysis_Error::Kind kind,
                                                       Failure_Cause cause) {
    Fail(kind, Failure{.cause = cause});
}

// A byte order mark at the capture's start. UTF-8's (as Excel's "CSV UTF-8" writes) is no
// part of the first field and is passed over. After UTF-16's the capture is read no
// further: as bytes its text would be fields of garbage, and the run would end on some
// record far from the cause. True when the scan stops here.
inline bool Scanner::Stopped_At_Byte_Order_Mark() {
    if (state_.offset != 0) return false;
    const std::string_view start(base_, static_cast<std::size_t>(end_ - base_));
    // Bytes that may yet grow into a mark wait for more.
    const auto may_grow_into = [&](std::string_view mark) {
        return !start.empty() && start.size() < mark.size() && mark.starts_with(start);
    };
    if (!final_ &&
        (may_grow_into(Utf8_Byte_Order_Mark) || may_grow_into(Utf16_Byte_Order_Marks[0]) ||
         may_grow_into(Utf16_Byte_Order_Marks[1]))) {
        Stop(Piece_Result::End::Need_More, base_, true);
        return true;
    }
    if (start.starts_with(Utf8_Byte_Order_Mark)) {
        base_ += Utf8_Byte_Order_Mark.size();
        state_.offset = Utf8_Byte_Order_Mark.size();
        return false;
    }
    if (!Starts_With_Utf16_Mark(start)) return false;
    Fail(Analysis_Error::Kind::Bad_Record, Failure_Cause::Capture_Is_Utf16);
    out_.next = state_;
    return true;
}

[[gnu::cold]] inline void Scanner::Fail_Not_A_Number(std::string_view text, int column,
                                                     bool is_value) {
    Failure failure = Field_Failure(Failure_Cause::Record_Not_A_Number,
                                    Failure_Cause::Line_Not_A_Number, column, is_value);
    failure.field_text = text;
    if (text.data() != nullptr) {
        failure.byte_offset = Offset(text.data());
        failure.has_byte_offset = true;
    }
    Fail(Analysis_Error::Kind::Bad_Record, std::move(failure));
}

[[gnu::cold]] inline void Scanner::Fail_Beyond_Range(std::string_view text, int column,
                                                     bool is_value) {
    Failure failure = Field_Failure(Failure_Cause::Record_Number_Beyond_Range,
                                    Failure_Cause::Line_Number_Beyond_Range, column, is_value);
    failure.field_text = text;
    failure.byte_offset = Offset(text.data());
    failure.has_byte_offset = true;
    Fail(Analysis_Error::Kind::Out_Of_Range, std::move(failure));
}

[[gnu::cold]] inline void Scanner::Fail_Long_Number(const char* at, bool is_value) {
    Failure failure = Field_Failure(Failure_Cause::Record_Number_Too_Long,
                                    Failure_Cause::Line_Number_Too_Long, 0, is_value);
    failure.byte_offset = Offset(at);
    failure.has_byte_offset = true;
    Fail(Analysis_Error::Kind::Out_Of_Range, std::move(failure));
}

[[gnu::cold]] inline void Scanner::Fail_Too_Few_Columns(int columns, bool missing_value,
                                                        int expected_column) {
    Fail(Analysis_Error::Kind::Bad_Record, Failure{.cause = Failure_Cause::Line_Too_Few_Columns,
                                                   .name = missing_value ? "value" : "time",
                                                   .count = columns,
                                                   .expected = expected_column});
}

inline void Scanner::Stop(Piece_Result::End end, const char* at, bool line_start) {
    out_.end = end;
    out_.next = state_;
    out_.next.offset = Offset(at);
    out_.next.field_parity =
        static_cast<unsigned>((state_.field_parity + out_.fields + pending_blanks_) & 1U);
    out_.next_is_line_start = line_start;
    out_.blank_suffix = pending_blanks_;
}

// Blank lines held back turn into empty fields once something follows them.
inline bool Scanner::Flush_Blank_Lines() {
    for (; pending_blanks_ > 0; --pending_blanks_) {
        if (!Record_Field({}, nullptr, false, 0)) return false;
    }
    return true;
}

inline void Scanner::Run_Field_Pairs() {
    const char* p = base_;
    bool line_start = true;
    if (state_.skip != Grammar_State::Skip::None) {
        p = Skip_Rest_Of_Long_Field(p, line_start);
        if (p == nullptr) return;
    }
    for (;;) {
        if (line_start && state_.header_left == 0 && Offset(p) >= stop_at_) {
            Stop(Piece_Result::End::Reached, p, true);
            return;
        }
        const bool in_header = state_.header_left > 0;
        if (!in_header && pending_blanks_ == 0 && !setup_.gather_outline &&
            ((state_.field_parity + out_.fields) & 1U) == 0) {
#if defined(__SSE2__)
            if (May_Read_Shaped_Lines(p) && Read_Shaped_Lines(p, Shaped_Lines_Limit()) > 0) {
                line_start = true;
                continue;
            }
#endif
            if (Read_Fast_Pair(p)) {
                if (failed_) return;
                line_start = true;
                continue;
            }
        }
        Field field;
        Decimal_Text number;
        if (!in_header && pending_blanks_ == 0 && Read_Number_Field(p, field, number)) {
            if (!Record_Field(field.text, field.start, false, 0, &number)) return;
            field.kind = Field::Kind::Number;
        } else {
            field = Read_Field(p);
        }
        switch (field.kind) {
            case Field::Kind::Number:
                break;
            case Field::Kind::None:
                Stop(Piece_Result::End::Finished, end_, false);
                return;
            case Field::Kind::Incomplete:
                Stop(Piece_Result::End::Need_More, p, line_start);
                return;
            case Field::Kind::Blank_Line: {
                const char* after = Past_Line_End(field.next);
                if (after == nullptr) {
                    Stop(Piece_Result::End::Need_More, p, line_start);
                    return;
                }
                if (in_header) {
                    --state_.header_left;
                } else {
                    ++pending_blanks_;
                    ++out_.lines;
                }
                p = after;
                line_start = true;
                continue;
            }
            case Field::Kind::Long:
                if (!Long_Field(field, in_header)) return;
                if (field.next == nullptr) {
                    // The rest of the field is beyond these bytes: pass it over from there.
                    Stop(Piece_Result::End::Need_More, end_, false);
                    out_.next.skip =
                        field.quoted ? Grammar_State::Skip::Quoted : Grammar_State::Skip::Unquoted;
                    return;
                }
                break;
            case Field::Kind::Text:
            case Field::Kind::Empty:
                if (in_header) {
                    state_.header_left -= static_cast<std::int64_t>(pending_blanks_) + 1;
                    pending_blanks_ = 0;
                    if (state_.header_left < 0) state_.header_left = 0;
                } else {
                    if (!Flush_Blank_Lines()) return;
                    if (!Record_Field(field.text, field.start, false, 0)) return;
                }
                break;
        }
        p = field.next;
        line_start = false;
        if (field.ends_line) {
            const char* after = Past_Line_End(p);
            if (after == nullptr) {
                // The field is read; only its CR's LF may still come.
                Stop(Piece_Result::End::Need_More, p + 1, false);
                out_.next.skip = Grammar_State::Skip::Line_Feed;
                return;
            }
            if (!in_header) ++out_.lines;
            p = after;
            line_start = true;
        }
    }
}

// A field longer than Max_Field_Length: as text it reads as 0, as a number it is an error.
inline bool Scanner::Long_Field(const Field& field, bool in_header) {
    if (in_header) {
        state_.header_left -= static_cast<std::int64_t>(pending_blanks_) + 1;
        pending_blanks_ = 0;
        if (state_.header_left < 0) state_.header_left = 0;
        return true;
    }
    if (!Flush_Blank_Lines()) return false;
    if (Reads_Like_Number_Start(field.text, decimal_point_)) {
        const bool is_value = ((state_.field_parity + out_.fields) & 1U) != 0;
        Fail_Long_Number(field.text.data(), is_value);
        return false;
    }
    // Long text reads as 0, a field that is not a number.
    return Record_Field({}, field.start, false, 0);
}

// Goes on past the rest of a long field (or the LF of a CR that ended the last piece);
// nullptr when the bytes ran out first. Sets `line_start` when it stops at a line start.
inline const char* Scanner::Skip_Rest_Of_Long_Field(const char* p, bool& line_start) {
    Grammar_State::Skip skip = state_.skip;
    state_.skip = Grammar_State::Skip::None;
    line_start = false;
    auto ran_out = [&](const char* at, Grammar_State::Skip left) -> const char* {
        if (final_) {
            Stop(Piece_Result::End::Finished, end_, false);
        } else {
            Stop(Piece_Result::End::Need_More, at, false);
            out_.next.skip = left;
        }
        return nullptr;
    };
    if (skip == Grammar_State::Skip::Line_Feed) {
        if (p == end_ && !final_) return ran_out(p, skip);
        if (p < end_ && *p == '\n') ++p;
        line_start = true;
        return p;
    }
    if (skip == Grammar_State::Skip::Quoted) {
        const void* close = std::memchr(p, '"', static_cast<std::size_t>(end_ - p));
        if (close == nullptr) return ran_out(end_, skip);
        p = static_cast<const char*>(close) + 1;
        skip = Grammar_State::Skip::After_Quote;
    }
    if (skip == Grammar_State::Skip::After_Quote) {
        while (p < end_ && classes_(*p) == Blank) ++p;
        if (p == end_) return ran_out(p, skip);
        const std::uint8_t c = classes_(*p);
        if (c != Separator && c != Line_Feed && c != Carriage_Return) return p;
    } else {
        while (p < end_) {
            const std::uint8_t c = classes_(*p);
            if (c == Separator || c == Line_Feed || c == Carriage_Return) break;
            ++p;
        }
        if (p == end_) return ran_out(p, skip);
    }
    if (classes_(*p) == Separator) return p + 1;
    const char* after = Past_Line_End(p);
    if (after == nullptr) return ran_out(p + 1, Grammar_State::Skip::Line_Feed);
    ++out_.lines;
    line_start = true;
    return after;
}

inline std::uint64_t Scanner::Line_Ends_In(const char* from, const char* to) {
    std::uint64_t count = 0;
    for (const char* p = from; p < to; ++p) {
        if (*p == '\n' || (*p == '\r' && (p + 1 == to || p[1] != '\n'))) ++count;
    }
    return count;
}

// A line layout, line by line: the header, then lines read from their shapes or the fast
// way where they can be, the others by the general reading.
inline void Scanner::Run_Lines() {
    const Layout& layout = setup_.layout;
    const Line_Columns columns{layout.time_column, layout.value_column,
                               std::max(layout.time_column, layout.value_column)};
    const char* p = base_;
    for (;;) {
        // A line start.
        if (state_.header_left > 0) {
            if (!Skip_Header_Line(p)) return;
            continue;
        }
        if (Offset(p) >= stop_at_) {
            Stop(Piece_Result::End::Reached, p, true);
            return;
        }
#if defined(__SSE2__)
        // Lines of a time and a value column read from their shapes (with a sample interval
        // the time comes from the record's number, which shapes do not give).
        if (columns.time >= 1 && May_Read_Shaped_Lines(p) &&
            Read_Shaped_Lines(p, Shaped_Lines_Limit()) > 0) {
            continue;
        }
#endif
        if (!setup_.gather_outline &&
            Read_Fast_Line(p, columns.time, columns.value, columns.last_needed)) {
            if (failed_) return;
            continue;
        }
        if (!Read_General_Line(p, columns)) return;
    }
}

// One header line passed over from `p`; false where the piece stopped.
[[gnu::always_inline]] inline bool Scanner::Skip_Header_Line(const char*& p) {
    const char* q = p;
    while (q < end_ && *q != '\n' && *q != '\r') ++q;
    if (q == end_) {
        if (final_ && q > p) {
            // A last header line without its line end is a header line still.
            --state_.header_left;
            p = q;
        }
        Stop(final_ ? Piece_Result::End::Finished : Piece_Result::End::Need_More, p, true);
        if (!final_ && static_cast<std::size_t>(q - p) > Max_Field_Length) {
            Fail(Analysis_Error::Kind::Bad_Record, Failure_Cause::Header_Line_Too_Long);
        }
        return false;
    }
    // The same bound whether the line came in one read or several, so that a pipe's timing
    // cannot decide between this failure and reading the next line as data.
    if (static_cast<std::size_t>(q - p) > Max_Field_Length) {
        Stop(Piece_Result::End::Need_More, p, true);
        Fail(Analysis_Error::Kind::Bad_Record, Failure_Cause::Header_Line_Too_Long);
        return false;
    }
    const char* after = Past_Line_End(q);
    if (after == nullptr) {
        Stop(Piece_Result::End::Need_More, p, true);
        return false;
    }
    --state_.header_left;
    p = after;
    return true;
}

// The fields of the line whose first field starts at `q`, up to its line end.
[[gnu::always_inline]] inline Scanner::Line_Walk Scanner::Walk_Columns(
    const char* q, const Line_Columns& columns) const {
    Line_Walk walk;
    walk.at = q;
    for (;;) {
        const Field field = Read_Field(walk.at);
        if (field.kind == Field::Kind::Incomplete || field.kind == Field::Kind::Long) {
            walk.incomplete = true;
            return walk;
        }
        if (walk.column == columns.time) walk.time_text = field.text;
        if (walk.column == columns.value) walk.value_text = field.text;
        walk.at = field.kind == Field::Kind::None ? end_ : field.next;
        if (field.kind == Field::Kind::None || field.kind == Field::Kind::Blank_Line ||
            field.ends_line || walk.at == end_) {
            // A separator that ends the capture opens one more column, an empty one.
            if (walk.at == end_ && final_ && field.ends_at_separator) ++walk.column;
            return walk;
        }
        if (spaces_separate_) {
            while (walk.at < end_ && classes_(*walk.at) == Blank) ++walk.at;
            if (walk.at == end_) {
                if (!final_) walk.incomplete = true;
                return walk;
            }
            if (classes_(*walk.at) == Line_Feed || classes_(*walk.at) == Carriage_Return) {
                return walk;
            }
        }
        ++walk.column;
    }
}

// A line by the general reading, from `p`: a blank line, or a record of the chosen
// columns; false where the piece stopped or failed.
[[gnu::always_inline]] inline bool Scanner::Read_General_Line(const char*& p,
                                                              const Line_Columns& columns) {
    const char* line = p;
    const char* q = p;
    while (q < end_ && classes_(*q) == Blank) ++q;
    if (q == end_) {
        Stop(final_ ? Piece_Result::End::Finished : Piece_Result::End::Need_More, line, true);
        return false;
    }
    if (classes_(*q) == Line_Feed || classes_(*q) == Carriage_Return) {
        const char* after = Past_Line_End(q);
        if (after == nullptr) {
            Stop(Piece_Result::End::Need_More, line, true);
            return false;
        }
        ++out_.lines;  // a blank line: no record
        p = after;
        return true;
    }
    Line_Walk walk = Walk_Columns(q, columns);
    const char* after = nullptr;
    if (!walk.incomplete) {
        if (walk.at == end_) {
            if (!final_) walk.incomplete = true;
            after = end_;
        } else {
            after = Past_Line_End(walk.at);
            if (after == nullptr) walk.incomplete = true;
        }
    }
    if (walk.incomplete) {
        if (static_cast<std::size_t>(end_ - line) > Max_Field_Length) {
            Fail(Analysis_Error::Kind::Bad_Record, Failure_Cause::Line_Too_Long);
            out_.next = state_;
            out_.next.offset = Offset(line);
            return false;
        }
        Stop(Piece_Result::End::Need_More, line, true);
        return false;
    }
    if (walk.column < columns.last_needed) {
        const bool missing_value = walk.column < columns.value;
        Fail_Too_Few_Columns(walk.column, missing_value,
                             missing_value ? columns.value : columns.time);
        return false;
    }
    if (columns.time > 0) {
        if (!Record_Field(walk.time_text, line, true, columns.time)) return false;
    } else {
        // The time follows from the record's number, which only the joiner knows.
        if (!Record_Field("0", line, false, 0)) return false;
    }
    if (!Record_Field(walk.value_text, line, true, columns.value)) return false;
    // Line ends inside quoted fields are lines of the file too, for the messages.
    if (std::memchr(line, '"', static_cast<std::size_t>(walk.at - line)) != nullptr) {
        out_.lines += Line_Ends_In(line, walk.at);
    }
    ++out_.lines;
    p = after;
    return true;
}

inline void Scanner::Finish_Tail() {
    if (outline_open_) out_.outline.push_back(bucket_);
    const std::uint64_t kept = out_.fields;
    const std::uint64_t count = std::min<std::uint64_t>(kept, Piece_Result::Edge_Fields);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t field = kept - count + k;
        out_.tail[Piece_Result::Edge_Fields - count + k] = Value_Of(ring_[field & Ring_Mask].text);
    }
    if (failed_) {
        out_.next = state_;
        out_.blank_suffix = 0;
    }
}

}  // namespace
}  // namespace kiravo
