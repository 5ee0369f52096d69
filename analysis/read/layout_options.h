#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/read/layout.h"

namespace kiravo {

// The layout fields a user names, by option or in a dialog, and how their texts are read: one
// place for the names, the limits and the checks, so that the window, kiravo-cli and
// kiravo-bench accept the same things. Nothing here throws.
inline constexpr int Most_Header_Lines = 1 << 24;
inline constexpr int Most_Columns = 1 << 20;

struct Layout_Choices {
    std::optional<int> header_lines;
    std::optional<char> separator;
    bool decimal_comma = false;
    std::optional<int> time_column;
    std::optional<double> sample_interval;
    std::optional<double> start_time;
    std::optional<int> value_column;

    bool Any() const {
        return header_lines || separator || decimal_comma || time_column || sample_interval ||
               start_time || value_column;
    }
    // Whether the choices say where the time comes from.
    bool Names_The_Time() const { return time_column.has_value() || sample_interval.has_value(); }
    // `base` with the named fields put in; a line layout whenever any field is named. The value
    // defaults to the first column that is not the time.
    Layout Apply_To(Layout base) const;
};

// A whole number from `least` to `most` written in decimal digits (and a sign), nothing else.
std::optional<int> Read_Whole_Number(std::string_view text, int least, int most);

// ',' ';' '\t' or Layout::Space_Separator for "," "comma" ";" "semicolon" "tab" "space" (and a
// tab or a space itself).
std::optional<char> Read_Separator(std::string_view text);

// The options a line layout is given by, as kiravo-cli and kiravo-bench name them.
enum class Layout_Option {
    Header_Lines,
    Separator,
    Time_Column,
    Sample_Interval,
    Start,
    Value_Column
};

// The option's name with its dashes ("--header-lines").
const char* Layout_Option_Name(Layout_Option option);

// Reads one option's text into `choices`; returns what is wrong with it for the user, or an
// empty text. Numbers are read with the period, whatever the locale, by the run's own rule.
std::string Read_Layout_Option(Layout_Option option, std::string_view text,
                               Layout_Choices& choices);

// What is wrong with the choices taken together ("--time-column and --sample-interval exclude
// each other", ...), or an empty text. `detect`: the rest of the layout is guessed.
std::string Layout_Choices_Problem(const Layout_Choices& choices, bool detect);

}  // namespace kiravo
