#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiravo {

// Appends `bytes` as a JSON string, quotes included. Valid UTF-8 passes through (control
// characters C0, DEL and C1, the controls of direction, the quote and the backslash escaped); every
// byte that is not part of valid UTF-8 is written as the escape \udcXX of a lone low surrogate, XX
// the byte, the same mapping as Python's "surrogateescape": every JSON parser reads the line, and
// os.fsencode() of the string gives back the exact bytes of a file name.
void Append_Json_String(std::string& out, std::string_view bytes);

// Appends the shortest text that reads back as the same value, or null for no value, NaN or an
// infinity, which JSON cannot hold.
void Append_Json_Number(std::string& out, std::optional<double> value);

// The bytes with control characters (C0, DEL, C1, and the marks and overrides of direction) and
// bytes that are not UTF-8 shown as escapes (\xNN, \uNNNN), for plain text on a terminal: one
// name stays on one line and shows as it is spelled.
std::string Printable(std::string_view bytes);

}  // namespace kiravo
