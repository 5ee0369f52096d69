#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/read/layout.h"
#include "analysis/read/layout_options.h"

namespace kiravo {

// What the start of a file suggests about its layout. A guess that is not `sure` says why in
// `reason`; so does a sure one, for the user to check it.
struct Layout_Guess {
    Layout layout;    // Capture_Layout() when the start reads as the capture's own layout
    Layout as_lines;  // the same guess as a line layout, for a user who changes a field of it
    bool sure = false;
    std::string reason;
    int columns = 0;                        // columns of the data lines; 0 when none were found
    int data_lines = 0;                     // data lines seen in the start
    std::vector<std::string> column_names;  // from a header line of names, when there is one
    int header_fields = 0;  // the header lines' fields as the capture's own grammar counts them
};

// How much of a file the guess looks at.
inline constexpr std::size_t Detection_Bytes = std::size_t{64} << 10;

// Guesses the header lines, separator, decimal comma, time column (numbers that rise, or a
// sample interval that the header states) and first value column from the start of a file (at
// most Detection_Bytes are looked at; a last line cut by that limit is left out). The fields
// `given` names are taken as they are and the rest is guessed around them; the reason then
// describes the layout that results and raises no doubt about what was given. Never throws.
Layout_Guess Detect_Layout(std::string_view start, const Layout_Choices& given = {});

// True when the start is plainly in another layout than the capture's own: another separator,
// a decimal comma, lines of three or more columns, a header of lines rather than 16 fields, or
// lines of data among text that a capture would take for records of text. A capture of the own
// layout with a fault (a single record, a record cut short, a header of 15 or 17 fields on one
// line) is not: its reading reports the fault.
bool Looks_Like_Other_Layout(std::string_view start);
// The same with the start's guess made already (Detect_Layout(start), nothing given).
bool Looks_Like_Other_Layout(std::string_view start, const Layout_Guess& guess);

// Whether the start is beyond doubt in the capture's own layout: a header of 16 fields on its
// first line, then lines of two numbers. Far quicker than a guess; false says nothing.
bool Plainly_A_Capture(std::string_view start);

// The first Detection_Bytes of a regular file. Throws Analysis_Error (Open_Failed) naming the
// file when it cannot be read, and for anything but a regular file, whose start could be read
// only once.
std::string Read_Detection_Start(const std::string& path);

}  // namespace kiravo
