#pragma once

#include <string_view>

#include "analysis/read/plain_number.h"

namespace kiravo {

// One field read by the general rules, as Capture_Reader reads it.
struct Field_Reading {
    enum class Kind {
        Number,        // the field's value (0 for anything that is not a number)
        Blank,         // nothing but blanks up to the line's end: a blank line's value, 0
        None,          // only blanks up to the chunk's end: no field at all
        Quote,         // a quoted field
        Out_Of_Range,  // a number beyond the 64-bit range
    };
    Kind kind = Kind::Number;
    double value = 0.0;
    const char* next = nullptr;  // where the next field starts
    const char* text = nullptr;  // for Quote and Out_Of_Range, where the field's text starts
    std::string_view out_of_range_text;
};

// Read_Field for every field that is not a plain number.
Field_Reading Read_Other_Field(const char* p, const char* end);

// Reads the field at `p` by the general rules, as Capture_Reader reads it. [p, end) ends at a
// line start or at the end of the file; 16 bytes after `end` must be readable.
inline Field_Reading Read_Field(const char* p, const char* end) {
    double numerator = 0.0;
    double scale = 1.0;
    const char* delimiter = Parse_Plain_Number(p, numerator, scale);
    if (delimiter == nullptr || delimiter >= end) return Read_Other_Field(p, end);
    Field_Reading reading;
    reading.value = numerator / scale;
    reading.next = delimiter + 1;
    // A CR takes the LF after it (a chunk never ends between the two).
    if (*delimiter == '\r' && *reading.next == '\n') ++reading.next;
    return reading;
}

// The value of a field the scan has passed without reading it.
inline double Field_Value(const char* text, const char* end) {
    return Read_Field(text, end).value;
}

}  // namespace kiravo
