#pragma once

#include <string>

namespace kiravo {

// How a capture's text is laid out: what the field grammar needs to know beyond its fixed rules.
// A layout is data; every driver reads every layout the same way.
struct Layout {
    enum class Records {
        // The capture's own layout: a header of `header_fields` fields, then the fields taken two
        // at a time, time then value. Line ends delimit fields just as separators do.
        Field_Pairs,
        // One record per line: `header_lines` lines skipped, blank lines skipped, the time and
        // the value taken from their columns, any other column ignored.
        Lines,
    };
    static constexpr char Space_Separator = ' ';  // a run of spaces and tabs

    Records records = Records::Field_Pairs;
    int header_fields = 16;
    int header_lines = 0;
    char separator = ',';  // ',', ';', '\t' or Space_Separator
    bool decimal_comma = false;
    int time_column = 1;  // from 1; 0: no time column, the times follow from the interval
    double sample_interval = 0.0;
    double start_time = 0.0;
    int value_column = 2;  // from 1

    bool Has_Time_Column() const { return time_column > 0; }
    bool operator==(const Layout&) const = default;
};

// The capture's own layout: 16 header fields, then time,value records.
inline Layout Capture_Layout() {
    return Layout{};
}

// What is wrong with a layout, for the user; empty when it can be read.
std::string Layout_Problem(const Layout& layout);

// "comma", "semicolon", "tab" or "space".
const char* Separator_Name(char separator);

}  // namespace kiravo
