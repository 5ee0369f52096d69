#include "analysis/read/layout_detection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "analysis/core/analysis_error.h"
#include "analysis/read/byte_order_marks.h"
#include "analysis/read/number_reader.h"

namespace kiravo {

namespace {

// Enough lines of numbers to call a block of them the data, and to say which column rises.
constexpr int Lines_For_Sure = 4;
constexpr int Lines_That_Confirm_A_Start = 3;

struct Dialect {
    char separator;
    bool decimal_comma;
};

constexpr Dialect Dialects[] = {
    {',', false},
    {';', false},
    {';', true},
    {'\t', false},
    {'\t', true},
    {Layout::Space_Separator, false},
    {Layout::Space_Separator, true},
};

bool Is_Blank_Char(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && Is_Blank_Char(text.front())) text.remove_prefix(1);
    while (!text.empty() && Is_Blank_Char(text.back())) text.remove_suffix(1);
    return text;
}

// A blank around a field, as the reading has it: a tab is none where it separates.
bool Is_Blank_Around(char c, char separator) {
    return c == ' ' || (c == '\t' && separator != '\t');
}

std::string_view Trim_Around(std::string_view text, char separator) {
    while (!text.empty() && Is_Blank_Around(text.front(), separator)) text.remove_prefix(1);
    while (!text.empty() && Is_Blank_Around(text.back(), separator)) text.remove_suffix(1);
    return text;
}

// The lines of the start, line ends of CR LF, LF or CR alike. A last line that the limit cut
// is left out: it may be half a record.
std::vector<std::string_view> Split_Lines(std::string_view start) {
    bool cut = false;
    if (start.size() > Detection_Bytes) {
        start = start.substr(0, Detection_Bytes);
        cut = true;
    }
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < start.size()) {
        std::size_t end = start.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            if (!cut && start.size() < Detection_Bytes) lines.push_back(start.substr(begin));
            break;
        }
        lines.push_back(start.substr(begin, end - begin));
        if (start[end] == '\r' && end + 1 < start.size() && start[end + 1] == '\n') ++end;
        begin = end + 1;
    }
    return lines;
}

// The fields of a line in a dialect: quotes keep separators inside them, spaces around a field
// are not part of it. With the space separator, any run of spaces and tabs separates.
std::vector<std::string> Split_Fields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    const bool by_spaces = separator == Layout::Space_Separator;
    if (by_spaces) line = Trim(line);
    std::size_t i = 0;
    while (true) {
        std::string field;
        while (i < line.size() && Is_Blank_Around(line[i], separator)) ++i;
        bool quoted = false;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (by_spaces ? Is_Blank_Char(c) : c == separator)) break;
            field += c;
            ++i;
        }
        fields.emplace_back(Trim_Around(field, separator));
        if (i >= line.size()) break;
        if (by_spaces) {
            while (i < line.size() && Is_Blank_Char(line[i])) ++i;
            if (i >= line.size()) break;
        } else {
            ++i;  // the separator
        }
    }
    return fields;
}

// Whether the reading takes the quotes of `line` as this splitting does: every quote opens a
// field (after blanks) and closes it on the same line, with only blanks before the separator.
// Elsewhere (a quote inside a field, text after a closing quote, a quote that runs on to the
// next line) the reading sees other fields than these.
bool Quotes_Read_Alike(std::string_view line, char separator) {
    const bool by_spaces = separator == Layout::Space_Separator;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && Is_Blank_Around(line[i], separator)) ++i;
        if (i < line.size() && line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close + 1;
            while (i < line.size() && Is_Blank_Around(line[i], separator) && !by_spaces) ++i;
            if (i < line.size() && !(by_spaces ? Is_Blank_Char(line[i]) : line[i] == separator)) {
                return false;
            }
        } else {
            while (i < line.size() &&
                   !(by_spaces ? Is_Blank_Char(line[i]) : line[i] == separator)) {
                if (line[i] == '"') return false;
                ++i;
            }
        }
        ++i;  // the separator
    }
    return true;
}

// A number as the reading takes it, in the dialect's decimal point.
std::optional<double> Read_Number(std::string_view text, bool decimal_comma) {
    const Number_Reading reading = Convert_Decimal(text, decimal_comma ? ',' : '.');
    if (reading.status != Number_Reading::Status::Number) return std::nullopt;
    return reading.value;
}

// One line as a dialect reads it: its numbers when every field is one (empty fields at its end
// aside, which a reader ignores as further columns).
struct Line_Reading {
    bool blank = false;
    bool numeric = false;
    std::vector<double> numbers;
};

Line_Reading Read_Line(std::string_view line, Dialect dialect) {
    Line_Reading reading;
    if (Trim(line).empty()) {
        reading.blank = true;
        return reading;
    }
    std::vector<std::string> fields = Split_Fields(line, dialect.separator);
    while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    for (const std::string& field : fields) {
        const std::optional<double> number = Read_Number(field, dialect.decimal_comma);
        if (!number) return reading;
        reading.numbers.push_back(*number);
    }
    reading.numeric = true;
    return reading;
}

// Where a dialect finds its data: the first line from which lines of numbers of one width run
// on, how many there are and which lines after the start break the run.
struct Data_Block {
    Dialect dialect{',', false};
    int columns = 0;
    std::size_t first_line = 0;
    int lines = 0;
    std::vector<std::size_t> odd_lines;  // lines after the start that are not such data
    std::vector<std::vector<double>> rows;
};

Data_Block Find_Data(const std::vector<std::string_view>& lines, Dialect dialect) {
    std::vector<Line_Reading> readings;
    readings.reserve(lines.size());
    for (std::string_view line : lines) readings.push_back(Read_Line(line, dialect));

    Data_Block block;
    block.dialect = dialect;
    // The width most lines of numbers have; of equal counts, the wider.
    std::vector<std::pair<int, int>> widths;  // width, count
    for (const Line_Reading& reading : readings) {
        if (!reading.numeric) continue;
        const int width = static_cast<int>(reading.numbers.size());
        auto found = std::find_if(widths.begin(), widths.end(),
                                  [width](const auto& entry) { return entry.first == width; });
        if (found == widths.end()) {
            widths.emplace_back(width, 1);
        } else {
            ++found->second;
        }
    }
    if (widths.empty()) return block;
    const auto best = std::max_element(widths.begin(), widths.end(), [](auto a, auto b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    const int width = best->first;
    const auto fits = [&](std::size_t i) {
        return readings[i].numeric && static_cast<int>(readings[i].numbers.size()) == width;
    };
    // The data starts at the first fitting line that the next few non-blank lines confirm, so
    // that a header line of numbers ("Rate,2000") is not taken for the data.
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i < readings.size() && !start; ++i) {
        if (!fits(i)) continue;
        int confirmed = 0;
        bool broken = false;
        for (std::size_t j = i + 1; j < readings.size() && confirmed < Lines_That_Confirm_A_Start;
             ++j) {
            if (readings[j].blank) continue;
            if (!fits(j)) {
                broken = true;
                break;
            }
            ++confirmed;
        }
        if (!broken) start = i;
    }
    if (!start) {
        // No run of lines confirms a start: take the first fitting line and let the odd lines
        // after it tell.
        for (std::size_t i = 0; i < readings.size() && !start; ++i) {
            if (fits(i)) start = i;
        }
    }
    block.columns = width;
    block.first_line = *start;
    for (std::size_t i = *start; i < readings.size(); ++i) {
        if (readings[i].blank) continue;
        if (fits(i)) {
            ++block.lines;
            block.rows.push_back(readings[i].numbers);
        } else {
            block.odd_lines.push_back(i);
        }
    }
    return block;
}

bool Better(const Data_Block& a, const Data_Block& b) {
    const auto usable = [](const Data_Block& block) { return block.columns >= 2; };
    if (usable(a) != usable(b)) return usable(a);
    const int score_a = a.lines - static_cast<int>(a.odd_lines.size());
    const int score_b = b.lines - static_cast<int>(b.odd_lines.size());
    if (score_a != score_b) return score_a > score_b;
    return a.columns > b.columns;
}

// The fields of the header as the capture's own grammar counts them: commas and line ends both
// end a field, a blank line is one empty field, quotes keep commas in.
int Capture_Header_Fields(const std::vector<std::string_view>& header) {
    int fields = 0;
    for (std::string_view line : header) {
        fields += static_cast<int>(Split_Fields(line, ',').size());
    }
    return fields;
}

// Whether the capture's own grammar reads the data lines as the time,value pairs they look:
// there a blank line is an empty field and so is a comma that ends a line, so either one, with
// data after it, would pair every later time with the wrong value.
bool Pairs_Read_As_Lines(const std::vector<std::string_view>& lines, std::size_t first_line) {
    bool blank_before = false;
    for (std::size_t i = first_line; i < lines.size(); ++i) {
        if (Trim(lines[i]).empty()) {
            blank_before = true;
            continue;
        }
        if (blank_before || Split_Fields(lines[i], ',').size() != 2) return false;
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool Names_A_Time(std::string_view name) {
    const std::string lower = Lower(Trim(name));
    return lower.find("time") != std::string::npos || lower == "t" || lower == "t (s)" ||
           lower == "s" || lower == "sec" || lower == "seconds" || lower == "x-axis" ||
           lower.rfind("t[", 0) == 0 || lower.rfind("t (", 0) == 0;
}

// The number of a header line "key<sep>number" whose key holds one of `keys`.
std::optional<double> Header_Number(const std::vector<std::string_view>& header, Dialect dialect,
                                    std::initializer_list<std::string_view> keys,
                                    std::size_t& line_number) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::vector<std::string> fields = Split_Fields(header[i], dialect.separator);
        if (fields.size() < 2) fields = Split_Fields(header[i], ',');
        if (fields.size() < 2) continue;
        const std::string key = Lower(fields[0]);
        if (std::none_of(keys.begin(), keys.end(), [&key](std::string_view wanted) {
                return key.find(wanted) != std::string::npos;
            })) {
            continue;
        }
        if (const std::optional<double> value = Read_Number(fields[1], dialect.decimal_comma)) {
            line_number = i + 1;
            return value;
        }
    }
    return std::nullopt;
}

std::string Shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Column_Text(int column, const std::vector<std::string>& names) {
    std::string text = "column " + std::to_string(column);
    const std::size_t index = static_cast<std::size_t>(column - 1);
    if (index < names.size() && !names[index].empty()) text += " (\"" + names[index] + "\")";
    return text;
}

}  // namespace

Layout_Guess Detect_Layout(std::string_view start) {
    Layout_Guess guess;
    guess.layout.records = Layout::Records::Lines;
    // The reading refuses UTF-16 text: no layout reads it.
    if (Starts_With_Utf16_Mark(start)) {
        guess.as_lines = guess.layout;
        guess.reason =
            "Not sure: the file is UTF-16 text (it starts with a UTF-16 byte order "
            "mark), which cannot be read.";
        return guess;
    }
    // The reading passes over a UTF-8 byte order mark; so does the guess.
    if (start.starts_with(Utf8_Byte_Order_Mark)) start.remove_prefix(Utf8_Byte_Order_Mark.size());
    const std::vector<std::string_view> lines = Split_Lines(start);

    std::vector<Data_Block> blocks;
    for (const Dialect dialect : Dialects) blocks.push_back(Find_Data(lines, dialect));
    // Of equal blocks the first dialect wins: the comma before the semicolon, the tab before
    // runs of spaces, the period before the decimal comma (which then changes nothing).
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        if (Better(blocks[i], blocks[chosen])) chosen = i;
    }
    const Data_Block& data = blocks[chosen];
    guess.columns = data.columns;
    guess.data_lines = data.lines;
    if (data.lines == 0) {
        guess.as_lines = guess.layout;
        guess.reason = "No line of numbers in the first " + std::to_string(Detection_Bytes >> 10) +
                       " KiB: the layout cannot be guessed.";
        return guess;
    }
    guess.layout.separator = data.dialect.separator;
    guess.layout.decimal_comma = data.dialect.decimal_comma;
    guess.layout.header_lines = static_cast<int>(data.first_line);
    const std::vector<std::string_view> header(lines.begin(),
                                               lines.begin() + static_cast<long>(data.first_line));

    std::vector<std::string> doubts;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Data_Block& other = blocks[i];
        if (i == chosen || Better(data, other) || other.columns < 2) continue;
        if (other.columns != data.columns || other.first_line != data.first_line) {
            doubts.push_back(std::string("a ") + Separator_Name(other.dialect.separator) +
                             (other.dialect.decimal_comma ? " with decimal commas" : "") +
                             " reads as many lines (" + std::to_string(other.columns) +
                             " columns)");
        }
    }
    if (data.columns < 2) doubts.push_back("the lines of numbers have one column only");
    if (data.lines < Lines_For_Sure) {
        doubts.push_back("only " + std::to_string(data.lines) + " line(s) of numbers");
    }
    if (!data.odd_lines.empty()) {
        const std::size_t odd = data.odd_lines.front();
        doubts.push_back(
            "line " + std::to_string(odd + 1) + " is not " + std::to_string(data.columns) +
            " numbers like the lines around it" +
            (data.odd_lines.size() > 1
                 ? " (nor are " + std::to_string(data.odd_lines.size() - 1) + " more lines)"
                 : ""));
    }

    // A line of names just before the data: of two such lines, the first (then units).
    for (std::size_t back = 1; back <= std::min<std::size_t>(2, header.size()); ++back) {
        const std::string_view line = header[header.size() - back];
        std::vector<std::string> fields = Split_Fields(line, data.dialect.separator);
        while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
        if (static_cast<int>(fields.size()) != data.columns) break;
        if (std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
                return Read_Number(field, data.dialect.decimal_comma).has_value();
            })) {
            break;  // a settings line such as "Start time,0"
        }
        guess.column_names = fields;
    }

    // The time: a column whose numbers rise on every line.
    std::vector<int> rising;
    for (int column = 0; column < data.columns; ++column) {
        bool rises = data.rows.size() >= 2;
        for (std::size_t row = 1; row < data.rows.size() && rises; ++row) {
            const auto c = static_cast<std::size_t>(column);
            rises = data.rows[row][c] > data.rows[row - 1][c];
        }
        if (rises) rising.push_back(column + 1);
    }
    std::string time_text;
    if (rising.size() == 1) {
        guess.layout.time_column = rising.front();
        time_text =
            "the time in " + Column_Text(rising.front(), guess.column_names) + ", which rises";
    } else if (rising.size() > 1) {
        const auto named = std::find_if(rising.begin(), rising.end(), [&](int column) {
            const std::size_t index = static_cast<std::size_t>(column - 1);
            return index < guess.column_names.size() && Names_A_Time(guess.column_names[index]);
        });
        guess.layout.time_column = named != rising.end() ? *named : rising.front();
        time_text = "the time in " + Column_Text(guess.layout.time_column, guess.column_names);
        if (named == rising.end()) {
            std::string columns;
            for (const int column : rising) {
                columns += (columns.empty() ? "" : ", ") + std::to_string(column);
            }
            doubts.push_back("columns " + columns + " all rise; took the first for the time");
        } else {
            time_text += ", named so (more columns rise)";
        }
    } else {
        guess.layout.time_column = 0;
        std::size_t line_number = 0;
        const std::optional<double> interval = Header_Number(
            header, data.dialect, {"interval", "increment", "xinc", "sample period"}, line_number);
        if (interval && *interval > 0.0) {
            guess.layout.sample_interval = *interval;
            time_text = "no time column; the sample interval " + Shortest(*interval) +
                        " from header line " + std::to_string(line_number);
            if (const std::optional<double> start_time =
                    Header_Number(header, data.dialect, {"start"}, line_number)) {
                guess.layout.start_time = *start_time;
                time_text += ", the start " + Shortest(*start_time) + " from header line " +
                             std::to_string(line_number);
            }
        } else {
            doubts.push_back(
                "no column rises, so there is no time column: give the sample "
                "interval");
            time_text = "no time column";
        }
    }

    // The value: the first other column that varies and is not a counter that rises.
    int first_other = 0;
    int first_varying = 0;
    int value_column = 0;
    for (int column = 1; column <= data.columns && value_column == 0; ++column) {
        if (column == guess.layout.time_column) continue;
        if (first_other == 0) first_other = column;
        const auto c = static_cast<std::size_t>(column - 1);
        const bool varies = std::any_of(data.rows.begin(), data.rows.end(),
                                        [&](const auto& row) { return row[c] != data.rows[0][c]; });
        if (!varies) continue;
        if (first_varying == 0) first_varying = column;
        if (std::find(rising.begin(), rising.end(), column) == rising.end()) value_column = column;
    }
    if (value_column == 0) value_column = first_varying != 0 ? first_varying : first_other;
    std::string value_text;
    if (value_column == 0) {
        doubts.push_back("no column is left for the value");
        value_column = guess.layout.time_column == 1 ? 2 : 1;
    } else {
        value_text = "the value in " + Column_Text(value_column, guess.column_names);
        if (value_column != first_other) {
            value_text +=
                " (not column " + std::to_string(first_other) + ", which stays constant or rises)";
        }
    }
    guess.layout.value_column = value_column;

    const bool capture_own = data.dialect.separator == ',' && !data.dialect.decimal_comma &&
                             data.columns == 2 && guess.layout.time_column != 2 &&
                             Capture_Header_Fields(header) == 16 &&
                             Pairs_Read_As_Lines(lines, data.first_line);
    guess.as_lines = guess.layout;
    std::string form;
    if (capture_own) {
        guess.layout = Capture_Layout();
        form = "the capture's own layout: 16 header fields, then time,value records";
    } else {
        form = std::to_string(guess.layout.header_lines) + " header line(s), " +
               std::to_string(data.columns) + " column(s) separated by " +
               (data.dialect.separator == Layout::Space_Separator
                    ? std::string("spaces")
                    : std::string("a ") + Separator_Name(data.dialect.separator)) +
               (data.dialect.decimal_comma ? ", decimal commas" : "");
    }
    std::string reason = form + "; " + time_text;
    if (!value_text.empty()) reason += "; " + value_text;
    reason += ".";
    for (std::size_t line = 0; line < lines.size(); ++line) {
        if (!Quotes_Read_Alike(lines[line], data.dialect.separator)) {
            doubts.push_back("line " + std::to_string(line + 1) +
                             " holds quotes that the reading takes otherwise than they look");
            break;
        }
    }
    guess.sure = doubts.empty();
    if (!guess.sure) {
        std::string doubt_text;
        for (const std::string& doubt : doubts) {
            doubt_text += (doubt_text.empty() ? "" : "; ") + doubt;
        }
        reason = "Not sure: " + doubt_text + ". Best guess: " + reason;
    }
    guess.reason = reason;
    return guess;
}

bool Looks_Like_Other_Layout(std::string_view start) {
    const Layout_Guess guess = Detect_Layout(start);
    if (guess.data_lines < 2 || guess.layout == Capture_Layout()) return false;
    const Layout& layout = guess.layout;
    if (layout.separator != ',' || layout.decimal_comma || guess.columns >= 3) return true;
    // Comma-separated pairs: another layout only when the header is plainly made of lines (a
    // line of names, a block of settings, or none at all), not a header of 15 or 17 fields
    // that the capture's own reading reports.
    if (layout.header_lines == 0) return guess.data_lines >= 8;
    return !guess.column_names.empty() || layout.header_lines >= 3;
}

std::string Read_Detection_Start(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "Cannot open the capture file \"" + path + "\": it does not exist.");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "\"" + path +
                                 "\" is not a regular file: its layout can be guessed "
                                 "only from a file that can be read twice.");
    }
    std::ifstream file(path, std::ios::binary);
    std::string start(Detection_Bytes, '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (file.bad() || (!file && !file.eof())) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             "Cannot read the capture file \"" + path + "\".");
    }
    start.resize(static_cast<std::size_t>(file.gcount()));
    return start;
}

}  // namespace kiravo
