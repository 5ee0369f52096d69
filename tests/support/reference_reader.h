#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/read/layout.h"

namespace kiravo::test {

// The capture's rules written for clarity, not speed: the whole capture in one string, read a
// byte at a time, then the transition rule over the records, then the rates. The tests hold
// every driver of the engine to what this gives.
//
// Its rules. Blanks are spaces and tabs (a tab is a separator where the layout says so). A
// line ends at CR LF, LF or a lone CR. A field ends at the separator or a line end; blanks
// around it are not part of it. A field whose first character (after blanks) is a double quote
// runs to the next double quote, separators and line ends included (to the end of the file if
// none comes); blanks after the closing quote are skipped and a separator or line end after
// them is the field's; anything else starts the next field. A quoted number reads as that
// number, blanks inside the quotes allowed.
//
// The capture's own layout (Field_Pairs): every field counts, the line ends delimit fields as
// the separator does, and a line end where a field should begin is an empty field; the first
// `header_fields` fields are the header, the rest are taken two at a time, time then value. A
// field that is not a number reads as 0. Blank lines that end the capture are no fields, except
// that a last time left without its value takes the first of them as its value (0). Blanks
// that end the capture are no field.
//
// A line layout (Lines): `header_lines` lines skipped, then one record a line; a line of only
// blanks is skipped; the time and the value come from their columns, which must hold numbers;
// without a time column, record r (from 0) is at start_time + r * sample_interval.
//
// A UTF-8 byte order mark (EF BB BF) at the capture's start is passed over; a capture that
// starts with a UTF-16 one (FF FE or FE FF) is an error at once.
//
// A number: an optional sign, digits with at most one decimal point (at least one digit), an
// optional exponent (E or e, an optional sign, digits). Beyond the 64-bit range is an error.
//
// A transition is found at record i >= 5 when positions 5, 4 and 1 of the window (records i-4,
// i-3 and i) pass the rule; it is dated by position 5.
struct Reference_Settings {
    Layout layout = Capture_Layout();
    Thresholds thresholds;
    Edge_Polarity polarity = Edge_Polarity::Rising;
    double multiplier = 30.0;
    std::string path = "capture.csv";  // as the messages name it
};

struct Reference_Transition {
    double time = 0.0;  // of position 5
    double value = 0.0;
    std::int64_t record = 0;  // position 1, from 1
};

struct Reference_Error {
    Analysis_Error::Kind kind = Analysis_Error::Kind::End_Of_Data;
    // Texts the message must hold: the record or line, the byte offset, the counts.
    std::vector<std::string> named;
    std::int64_t records_before = 0;  // records read in full before the failure
};

struct Reference_Result {
    std::vector<std::pair<double, double>> records;       // time, value: every record read
    std::vector<Reference_Transition> transitions;        // every one, the first included
    std::vector<std::pair<std::int64_t, double>> points;  // n >= 2 and its scaled rate
    std::string rate_file;                                // its bytes
    std::optional<Reference_Error> error;
    std::int64_t Count() const { return static_cast<std::int64_t>(transitions.size()); }
};

Reference_Result Reference_Run(std::string_view capture, const Reference_Settings& settings);

// The rules' own number reading, for the tests that build captures.
struct Reference_Number {
    enum class Status { Number, Not_A_Number, Out_Of_Range };
    Status status = Status::Not_A_Number;
    double value = 0.0;
};
// Blanks around the text are trimmed: spaces, and tabs unless the layout separates with them.
Reference_Number Reference_Read_Number(std::string_view text, char decimal_point,
                                       bool tab_is_blank = true);

}  // namespace kiravo::test
