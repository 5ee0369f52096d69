#pragma once

// The fast fields: a record whose numbers take their usual form, read in one pass where Fast_Room
// bytes are left, in the capture's own layout and in the line layouts. Included by piece_scan.cpp
// alone, after the scanner's class, whose members these are.

#include "analysis/read/scanner.h"

namespace kiravo {
namespace {

template <bool Need_Value>
inline bool Scanner::Read_Fast_Field(const char* p, Fast_Field& field) const {
    field.start = p;
    for (int blanks = 0; classes_(*p) == Blank; ++p) {
        if (++blanks > 16) return false;
    }
    const bool quoted = *p == '"';
    if (quoted) ++p;
    const char* stop = nullptr;
#if defined(__SSE2__)
    if constexpr (!Need_Value) {
        // A time is only checked: the common plain form in one classification.
        if (!spaces_separate_) stop = Plain_Decimal_End(p, decimal_point_, separator_);
        if (stop != nullptr) field.number = Decimal_Text{Decimal_Text::Form::Number};
    }
#endif
    if (stop == nullptr) stop = Measure_Short_Decimal<Need_Value>(p, decimal_point_, field.number);
    if (stop == nullptr) return false;
    field.text = std::string_view(p, static_cast<std::size_t>(stop - p));
    if (quoted) {
        if (*stop != '"') return false;
        ++stop;
    }
    if (!spaces_separate_) {
        for (int blanks = 0; classes_(*stop) == Blank; ++stop) {
            if (++blanks > 16) return false;
        }
    }
    std::uint8_t c = classes_(*stop);
    if (spaces_separate_ && c == Blank) {
        for (int blanks = 0; classes_(*stop) == Blank; ++stop) {
            if (++blanks > 16) return false;
        }
        c = classes_(*stop);
        if (c != Line_Feed && c != Carriage_Return) {
            field.next = stop;
            field.ends_line = false;
            return true;
        }
    }
    if (c == Separator) {
        field.next = stop + 1;
        field.ends_line = false;
        return true;
    }
    if (c == Line_Feed) {
        field.next = stop + 1;
        field.ends_line = true;
        return true;
    }
    if (c == Carriage_Return) {
        field.next = stop[1] == '\n' ? stop + 2 : stop + 1;
        field.ends_line = true;
        return true;
    }
    return false;
}

// A record of the capture's own layout in its usual form, time and value on one line.
inline bool Scanner::Read_Fast_Pair(const char*& p) {
    if (end_ - p < Fast_Room) return false;
    Fast_Field time;
    Fast_Field value;
    if (!Read_Fast_Field<false>(p, time) || time.ends_line) return false;
    if (!Read_Fast_Field(time.next, value) || !value.ends_line) return false;
    Record_Time_Field(time.text, time.start);
    Record_Value_Field(value.text, value.start, value.number);
    ++out_.lines;
    p = value.next;
    return true;
}

// A line of a line layout whose columns up to the last one needed hold numbers.
inline bool Scanner::Read_Fast_Line(const char*& p, int time_column, int value_column,
                                    int last_needed) {
    if (end_ - p < Fast_Room) return false;
    Fast_Field time;
    Fast_Field value;
    Fast_Field field;
    const char* at = p;
    for (int column = 1; column <= last_needed; ++column) {
        if (column == value_column ? !Read_Fast_Field(at, field)
                                   : !Read_Fast_Field<false>(at, field)) {
            return false;
        }
        if (column == time_column) time = field;
        if (column == value_column) value = field;
        at = field.next;
        if (field.ends_line) {
            if (column < last_needed) return false;  // short: the general reading says so
            break;
        }
    }
    if (!field.ends_line) {
        // The rest of the line, which holds no quote (one could hold a line end).
        const char* const stop = end_ - 1;
        while (at < stop && *at != '\n' && *at != '\r') {
            if (*at == '"') return false;
            ++at;
        }
        if (at == stop) return false;
        at += (*at == '\r' && at[1] == '\n') ? 2 : 1;
    }
    Record_Time_Field(time_column > 0 ? time.text : std::string_view("0"), time.start);
    Record_Value_Field(value.text, value.start, value.number);
    ++out_.lines;
    p = at;
    return true;
}

}  // namespace
}  // namespace kiravo
