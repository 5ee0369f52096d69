#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiravo {

// The field mode of a line layout's grammar: the lines of a text and the fields of each line,
// as the reading splits them, without reading any number. Layout detection scores its
// candidate dialects with it and the import dialog's preview shows what it gives, so that
// neither splits fields by a rule of its own. Nothing here throws but std::bad_alloc.

// The lines of `text`, line ends of CR LF, LF or CR alike, at most `most` of them. With `cut`,
// the text was cut short by a limit and its last line, which may be half a line, is left out.
std::vector<std::string_view> Split_Lines(std::string_view text, bool cut,
                                          std::size_t most = static_cast<std::size_t>(-1));

// The fields of one line for `separator` (',' ';' '\t' or a space: runs of spaces and tabs).
// Quotes keep separators inside them and are not part of the field; spaces around a field are
// not part of it (nor tabs, where a tab does not separate). A line of a space layout has no
// empty fields.
std::vector<std::string> Split_Fields(std::string_view line, char separator);

// Whether the reading takes the quotes of `line` as Split_Fields does: every quote opens a
// field (after blanks) and closes it on the same line, with only blanks before the separator.
bool Quotes_Read_Alike(std::string_view line, char separator);

// Spaces and tabs at both ends taken off.
std::string_view Trim_Blanks(std::string_view text);

}  // namespace kiravo
