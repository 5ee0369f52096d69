#include "analysis/read/layout_detection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/read/byte_order_marks.h"
#include "analysis/read/line_fields.h"
#include "analysis/read/number_reader.h"

namespace kiravo {

namespace {

// Enough lines of numbers to call a block of them the data, and to say which column rises.
constexpr int Lines_For_Sure = 4;
constexpr int Lines_That_Confirm_A_Start = 3;
// The data's columns are those holding numbers in the last lines of the start, which are data
// wherever the header ends.
constexpr std::size_t Lines_That_Name_The_Columns = 16;
constexpr std::size_t Lines_Looked_At = 512;
// A header of 16 fields and this many lines of pairs are a capture of the own layout, as far
// as a run with no layout option asks: every run pays for the look, small files most.
constexpr std::size_t Lines_That_Show_A_Capture = 64;
// Settings may also stand in the first columns of the first data lines.
constexpr std::size_t Data_Lines_With_Settings = 32;

// The part of a start that is looked at: at most Detection_Bytes, a byte order mark passed
// over. A start of the full size was cut by the limit, wherever the mark put its lines.
struct Looked_At {
    std::string_view text;
    bool cut = false;
    explicit Looked_At(std::string_view start) : text(start), cut(start.size() >= Detection_Bytes) {
        if (cut) text = text.substr(0, Detection_Bytes);
        if (text.starts_with(Utf8_Byte_Order_Mark)) text.remove_prefix(Utf8_Byte_Order_Mark.size());
    }
};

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

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::optional<double> Read_Number(std::string_view text, bool decimal_comma) {
    const Number_Reading reading = Convert_Decimal(text, decimal_comma ? ',' : '.');
    if (reading.status != Number_Reading::Status::Number) return std::nullopt;
    return reading.value;
}

enum class Field_Kind : std::uint8_t { Empty, Number, Text };

// One line as a dialect reads it. Empty fields at its end are left out: a reader ignores them
// as further columns.
struct Line_Reading {
    bool blank = false;
    std::vector<std::string> fields;
    std::vector<Field_Kind> kinds;
    std::vector<double> numbers;  // 0 where the field is not a number
};

Line_Reading Read_Line(std::string_view line, Dialect dialect) {
    Line_Reading reading;
    // A line of nothing but tabs is a line of empty fields where tabs separate, as the reading
    // takes it, not a blank line.
    const bool separators_only = dialect.separator == '\t' && line.find('\t') != line.npos;
    if (Trim_Blanks(line).empty() && !separators_only) {
        reading.blank = true;
        return reading;
    }
    reading.fields = Split_Fields(line, dialect.separator);
    while (reading.fields.size() > 1 && reading.fields.back().empty()) reading.fields.pop_back();
    for (const std::string& field : reading.fields) {
        const std::optional<double> number =
            field.empty() ? std::nullopt : Read_Number(field, dialect.decimal_comma);
        reading.kinds.push_back(field.empty() ? Field_Kind::Empty
                                : number      ? Field_Kind::Number
                                              : Field_Kind::Text);
        reading.numbers.push_back(number.value_or(0.0));
    }
    return reading;
}

std::vector<int> Number_Columns(const Line_Reading& reading) {
    std::vector<int> columns;
    for (std::size_t c = 0; c < reading.kinds.size(); ++c) {
        if (reading.kinds[c] == Field_Kind::Number) columns.push_back(static_cast<int>(c));
    }
    return columns;
}

// Where a dialect finds its data: the first line from which lines holding numbers in the data
// columns run on, and which lines after it break the run. Other columns may hold anything
// (settings beside the data, comments, empty fields): the reading ignores them.
struct Data_Block {
    Dialect dialect{',', false};
    std::vector<int> data_columns;  // from 0, rising
    int columns = 0;                // the widest data line
    std::size_t first_line = 0;
    int lines = 0;
    int text_fields = 0;  // fields of the data lines that are neither numbers nor empty
    std::vector<std::size_t> odd_lines;
    std::vector<const Line_Reading*> rows;
    std::vector<Line_Reading> readings;
    bool usable() const { return !data_columns.empty() && lines > 0; }
};

// Two tabs with nothing but spaces between them, or a tab that starts a line, make an empty
// field where tabs separate; runs of blanks would swallow it and shift every later column.
bool Has_Empty_Tab_Field(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos && line[first] == '\t' && !Trim_Blanks(line).empty()) {
            return true;
        }
        for (std::size_t at = line.find('\t'); at != std::string_view::npos;
             at = line.find('\t', at + 1)) {
            std::size_t next = at + 1;
            while (next < line.size() && line[next] == ' ') ++next;
            if (next < line.size() && line[next] == '\t') return true;
        }
    }
    return false;
}

// The columns of numbers most of the last lines from `first_line` on share; of equal counts,
// the wider set. Empty when none of those lines holds a number.
std::vector<int> Vote_Data_Columns(const std::vector<Line_Reading>& readings,
                                   std::size_t first_line) {
    std::vector<std::pair<std::vector<int>, int>> sets;
    std::size_t looked_at = 0;
    for (std::size_t i = readings.size(); i > first_line && looked_at < Lines_That_Name_The_Columns;
         --i) {
        const Line_Reading& reading = readings[i - 1];
        if (reading.blank) continue;
        std::vector<int> columns = Number_Columns(reading);
        if (columns.empty()) continue;
        ++looked_at;
        auto found = std::find_if(sets.begin(), sets.end(),
                                  [&columns](const auto& entry) { return entry.first == columns; });
        if (found == sets.end()) {
            sets.emplace_back(std::move(columns), 1);
        } else {
            ++found->second;
        }
    }
    if (sets.empty()) return {};
    const auto best = std::max_element(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first.size() < b.first.size();
    });
    return best->first;
}

Data_Block Find_Data(const std::vector<std::string_view>& lines, Dialect dialect,
                     std::optional<int> header_lines) {
    Data_Block block;
    block.dialect = dialect;
    block.readings.reserve(lines.size());
    for (std::string_view line : lines) block.readings.push_back(Read_Line(line, dialect));
    const std::vector<Line_Reading>& readings = block.readings;

    const std::size_t first_candidate =
        header_lines ? std::min(static_cast<std::size_t>(*header_lines), readings.size()) : 0;
    block.data_columns = Vote_Data_Columns(readings, first_candidate);
    if (block.data_columns.empty()) return block;
    const auto fits = [&](std::size_t i) {
        const Line_Reading& reading = readings[i];
        if (reading.blank) return false;
        // A number right of the data's columns makes another kind of line ("0.5,1,2" among
        // pairs); settings left of them do not.
        for (std::size_t c = static_cast<std::size_t>(block.data_columns.back()) + 1;
             c < reading.kinds.size(); ++c) {
            if (reading.kinds[c] == Field_Kind::Number) return false;
        }
        return std::all_of(block.data_columns.begin(), block.data_columns.end(), [&](int c) {
            const auto column = static_cast<std::size_t>(c);
            return column < reading.kinds.size() && reading.kinds[column] == Field_Kind::Number;
        });
    };
    // The data starts at the first fitting line that the next few non-blank lines confirm, so
    // that a header line of numbers ("Rate,2000") is not taken for the data.
    std::optional<std::size_t> start;
    if (header_lines) {
        start = first_candidate;
    } else {
        for (std::size_t i = 0; i < readings.size() && !start; ++i) {
            if (!fits(i)) continue;
            int confirmed = 0;
            bool broken = false;
            for (std::size_t j = i + 1;
                 j < readings.size() && confirmed < Lines_That_Confirm_A_Start; ++j) {
                if (readings[j].blank) continue;
                if (!fits(j)) {
                    broken = true;
                    break;
                }
                ++confirmed;
            }
            if (!broken) start = i;
        }
        for (std::size_t i = 0; i < readings.size() && !start; ++i) {
            if (fits(i)) start = i;
        }
        // Header lines above the data do not vote on its columns: the data's own lines choose
        // them, as they do when the header's length is given, so that giving this guess's
        // header back finds the same data.
        block.data_columns = Vote_Data_Columns(readings, *start);
    }
    block.first_line = *start;
    for (std::size_t i = *start; i < readings.size(); ++i) {
        if (readings[i].blank) continue;
        if (fits(i)) {
            ++block.lines;
            block.rows.push_back(&readings[i]);
            block.columns = std::max(block.columns, static_cast<int>(readings[i].fields.size()));
            block.text_fields += static_cast<int>(
                std::count(readings[i].kinds.begin(), readings[i].kinds.end(), Field_Kind::Text));
        } else {
            block.odd_lines.push_back(i);
        }
    }
    return block;
}

int Score(const Data_Block& block) {
    return block.lines - static_cast<int>(block.odd_lines.size());
}

// Whether `a` reads the start better than `b`: more lines of data, then fewer fields of text
// among them (a comma splitting "0,5;1,2" leaves text), then more columns of numbers.
bool Better(const Data_Block& a, const Data_Block& b) {
    if (a.usable() != b.usable()) return a.usable();
    if (Score(a) != Score(b)) return Score(a) > Score(b);
    if (a.text_fields != b.text_fields) return a.text_fields < b.text_fields;
    return a.data_columns.size() > b.data_columns.size();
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
        if (Trim_Blanks(lines[i]).empty()) {
            blank_before = true;
            continue;
        }
        if (blank_before || Split_Fields(lines[i], ',').size() != 2) return false;
    }
    return true;
}

std::string Name_Key(std::string_view name) {
    std::string key;
    for (const char c : Lower(Trim_Blanks(name))) {
        if (std::isalnum(static_cast<unsigned char>(c))) key += c;
    }
    return key;
}

bool Names_A_Time(std::string_view name) {
    const std::string lower = Lower(Trim_Blanks(name));
    return lower.find("time") != std::string::npos || lower.find("zeit") != std::string::npos ||
           lower == "t" || lower == "t (s)" || lower == "s" || lower == "sec" ||
           lower == "seconds" || lower == "x-axis" || lower.rfind("t[", 0) == 0 ||
           lower.rfind("t (", 0) == 0 || lower.rfind("t [", 0) == 0;
}

// A column of sample numbers rather than times, by its name or its unit.
bool Names_An_Index(std::string_view name) {
    if (Trim_Blanks(name) == "#") return true;
    static constexpr std::string_view Index_Names[] = {
        "index",  "idx",      "no",       "nr",       "num",          "number",      "n",
        "sample", "samples",  "sampleno", "samplenr", "samplenumber", "sampleindex", "point",
        "points", "pointno",  "pt",       "seq",      "sequence",     "count",       "counter",
        "record", "recordno", "row",      "line"};
    const std::string key = Name_Key(name);
    return std::find(std::begin(Index_Names), std::end(Index_Names), key) != std::end(Index_Names);
}

// A quantity a header states: a number with an optional unit, read as seconds or as hertz.
struct Quantity {
    enum class Unit { None, Seconds, Hertz };
    double value = 0.0;
    Unit unit = Unit::None;
};

// The factor of an SI prefix at the start of `unit`, and the unit after it.
std::optional<std::pair<double, std::string_view>> Split_Prefix(std::string_view unit) {
    static constexpr std::pair<std::string_view, double> Prefixes[] = {
        {"p", 1e-12},       {"n", 1e-9},    {"u", 1e-6}, {"\xC2\xB5", 1e-6},
        {"\xCE\xBC", 1e-6}, {"\xB5", 1e-6}, {"m", 1e-3}, {"k", 1e3},
        {"K", 1e3},         {"M", 1e6},     {"G", 1e9}};
    for (const auto& [prefix, factor] : Prefixes) {
        if (unit.size() > prefix.size() && unit.starts_with(prefix)) {
            return std::pair{factor, unit.substr(prefix.size())};
        }
    }
    return std::nullopt;
}

std::optional<Quantity::Unit> Base_Unit(std::string_view unit) {
    const std::string lower = Lower(unit);
    if (lower == "s" || lower == "sec" || lower == "secs" || lower == "second" ||
        lower == "seconds") {
        return Quantity::Unit::Seconds;
    }
    if (lower == "hz" || lower == "sa/s" || lower == "s/s" || lower == "sps" ||
        lower == "samples/s" || lower == "sa/sec" || lower == "samples/sec" || lower == "pts/s") {
        return Quantity::Unit::Hertz;
    }
    return std::nullopt;
}

std::optional<Quantity> Read_Quantity(std::string_view text, std::string_view next_field,
                                      bool decimal_comma) {
    text = Trim_Blanks(text);
    const char point = decimal_comma ? ',' : '.';
    Decimal_Text number;
    const char* end = Scan_Decimal_Prefix(text.data(), text.data() + text.size(), point, number);
    if (!number.Is_Number()) return std::nullopt;
    const std::string_view digits(text.data(), static_cast<std::size_t>(end - text.data()));
    const std::optional<double> value = Read_Number(digits, decimal_comma);
    if (!value) return std::nullopt;
    // The unit is the word after the number ("44100 Hz. Sample values on ..."), less the
    // punctuation that ends a sentence.
    std::string_view unit = Trim_Blanks(text.substr(digits.size()));
    unit = unit.substr(0, std::min(unit.size(), unit.find_first_of(" \t")));
    while (!unit.empty() && (unit.back() == '.' || unit.back() == ',' || unit.back() == ';')) {
        unit.remove_suffix(1);
    }
    const bool unit_beside = unit.empty();
    if (unit_beside) unit = Trim_Blanks(next_field);
    Quantity quantity{*value, Quantity::Unit::None};
    if (unit.empty()) return quantity;
    if (const auto base = Base_Unit(unit)) {
        quantity.unit = *base;
        return quantity;
    }
    if (const auto prefixed = Split_Prefix(unit)) {
        if (const auto base = Base_Unit(prefixed->second)) {
            quantity.value *= prefixed->first;
            quantity.unit = *base;
            return quantity;
        }
    }
    // A number the next field does not qualify is still a number ("Interval,0.001,V/div"
    // would be odd, but the next field may be another setting); text after the number in the
    // same field is a unit we do not know, so not a quantity ("2021-05-01").
    if (unit_beside) return quantity;
    return std::nullopt;
}

std::string Key_Text(std::string_view key) {
    std::string text;
    for (const char c : Lower(Trim_Blanks(key))) {
        if (c == '_' || c == '-' || c == '.') {
            text += ' ';
        } else if (c != ':' && c != '=' && c != '"') {
            text += c;
        }
    }
    return std::string(Trim_Blanks(text));
}

enum class Key_Kind { None, Interval, Rate, Start };

Key_Kind Kind_Of_Key(std::string_view key) {
    const std::string text = Key_Text(key);
    if (text.empty() || text.size() > 40) return Key_Kind::None;
    static constexpr std::string_view Rate_Keys[] = {"sample rate",      "sampling rate",
                                                     "samplerate",       "sampling frequency",
                                                     "sample frequency", "samples per second"};
    static constexpr std::string_view Interval_Keys[] = {"interval",
                                                         "increment",
                                                         "xinc",
                                                         "delta x",
                                                         "delta t",
                                                         "sampling period",
                                                         "sample period",
                                                         "time step",
                                                         "timestep",
                                                         "time per sample",
                                                         "time per point",
                                                         "hresolution",
                                                         "horizontal resolution"};
    const auto holds = [&text](std::string_view wanted) {
        return text.find(wanted) != std::string::npos;
    };
    if (std::any_of(std::begin(Rate_Keys), std::end(Rate_Keys), holds)) return Key_Kind::Rate;
    if (std::any_of(std::begin(Interval_Keys), std::end(Interval_Keys), holds) || text == "dt") {
        return Key_Kind::Interval;
    }
    if (text.starts_with("start") || text == "x0" || text == "t0" || text == "first x" ||
        text == "xorigin" || text == "x origin" || text == "hoffset") {
        return Key_Kind::Start;
    }
    return Key_Kind::None;
}

struct Header_Values {
    std::optional<double> interval;
    std::size_t interval_line = 0;
    std::optional<double> start;
    std::size_t start_line = 0;
};

// The sample interval (or the sample rate, whose reciprocal it is) and the start time that
// settings state, as exporters write them: "key<sep>number[<sep>unit]", "key : number unit",
// or names in the columns of one line and the numbers under them in the next.
Header_Values Find_Header_Values(const Data_Block& block, std::size_t search_end) {
    Header_Values found;
    const bool decimal_comma = block.dialect.decimal_comma;
    const auto take = [&](Key_Kind kind, const Quantity& quantity, std::size_t line) {
        if (kind == Key_Kind::Start) {
            if (!found.start && quantity.unit != Quantity::Unit::Hertz) {
                found.start = quantity.value;
                found.start_line = line + 1;
            }
            return;
        }
        const bool rate = quantity.unit == Quantity::Unit::Hertz ||
                          (kind == Key_Kind::Rate && quantity.unit == Quantity::Unit::None);
        const double interval = rate ? 1.0 / quantity.value : quantity.value;
        if (!found.interval && std::isfinite(interval) && interval > 0.0) {
            found.interval = interval;
            found.interval_line = line + 1;
        }
    };
    for (std::size_t i = 0; i < search_end && i < block.readings.size(); ++i) {
        std::vector<std::string> fields = block.readings[i].fields;
        // A settings line may be separated otherwise than the data ("Delta_X<tab>0.001" above
        // one column of numbers).
        for (const char other : {'\t', ','}) {
            if (fields.size() == 1 && other != block.dialect.separator) {
                fields = Split_Fields(block.readings[i].fields.front(), other);
            }
        }
        for (std::size_t j = 0; j < fields.size(); ++j) {
            std::string_view key = fields[j];
            std::string_view value;
            std::string_view after;
            if (const std::size_t colon = key.find_first_of(":=");
                colon != std::string_view::npos) {
                value = key.substr(colon + 1);
                key = key.substr(0, colon);
                if (j + 1 < fields.size()) after = fields[j + 1];
                if (Trim_Blanks(value).empty() && j + 1 < fields.size()) {
                    value = fields[j + 1];
                    after = j + 2 < fields.size() ? std::string_view(fields[j + 2]) : "";
                }
            } else if (j + 1 < fields.size()) {
                value = fields[j + 1];
                after = j + 2 < fields.size() ? std::string_view(fields[j + 2]) : "";
            }
            const Key_Kind kind = Kind_Of_Key(key);
            if (kind == Key_Kind::None) continue;
            if (const auto quantity = Read_Quantity(value, after, decimal_comma)) {
                take(kind, *quantity, i);
                continue;
            }
            // Names in one line, their numbers under them in the next.
            if (i + 1 < block.readings.size()) {
                const std::vector<std::string>& below = block.readings[i + 1].fields;
                if (j < below.size()) {
                    if (const auto quantity = Read_Quantity(below[j], "", decimal_comma)) {
                        take(kind, *quantity, i + 1);
                    }
                }
            }
        }
    }
    return found;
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

// How a column's numbers run down the data lines.
struct Column_Course {
    bool rises = false;              // on every line
    bool never_falls = false;        // and rises from first to last, with repeats
    bool counts = false;             // one more on every line, in whole numbers
    bool counts_from_start = false;  // and from 0 or 1
    bool varies = false;
};

Column_Course Course_Of(const Data_Block& block, int column) {
    Column_Course course;
    const auto c = static_cast<std::size_t>(column);
    const auto& rows = block.rows;
    if (rows.empty()) return course;
    const double first = rows.front()->numbers[c];
    course.rises = rows.size() >= 2;
    course.never_falls = rows.size() >= 2;
    course.counts = rows.size() >= 2 && first == std::floor(first);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const double before = rows[r - 1]->numbers[c];
        const double now = rows[r]->numbers[c];
        course.rises = course.rises && now > before;
        course.never_falls = course.never_falls && now >= before;
        course.counts = course.counts && now == before + 1.0;
        course.varies = course.varies || now != first;
    }
    course.never_falls = course.never_falls && !course.rises && rows.back()->numbers[c] > first;
    course.counts_from_start = course.counts && (first == 0.0 || first == 1.0);
    return course;
}

// A unit as a line of units under the names gives it: "s", "(V)", "[ms]", "Volt".
bool Is_Unit_Text(std::string_view field) {
    field = Trim_Blanks(field);
    if (field.size() >= 2 && ((field.front() == '(' && field.back() == ')') ||
                              (field.front() == '[' && field.back() == ']'))) {
        field = field.substr(1, field.size() - 2);
    }
    static constexpr std::string_view Units[] = {
        "s",       "ms",  "us",    "\u00B5s", "ns",    "ps", "sec", "second", "seconds", "v",
        "mv",      "uv",  "kv",    "volt",    "volts", "a",  "ma",  "ua",     "hz",      "khz",
        "mhz",     "w",   "mw",    "\u00B0c", "degc",  "k",  "%",   "pa",     "kpa",     "bar",
        "mbar",    "g",   "m/s^2", "rpm",     "n",     "nm", "db",  "dbv",    "dbm",     "sequence",
        "samples", "pts", "div",   "a.u.",    "au",    "ohm"};
    const std::string lower = Lower(field);
    return std::find(std::begin(Units), std::end(Units), lower) != std::end(Units);
}

// The names of the data's columns: of the two lines just before the data whose fields in the
// data columns are not numbers, the nearer is the units when it holds units, and the names
// otherwise.
void Find_Column_Names(const Data_Block& data, std::vector<std::string>& names,
                       std::vector<std::string>& units) {
    std::vector<const Line_Reading*> candidates;  // nearest first
    std::size_t line = data.first_line;
    while (line > 0 && data.readings[line - 1].blank) --line;  // blank lines before the data
    for (std::size_t back = 1; back <= std::min<std::size_t>(2, line); ++back) {
        const Line_Reading& reading = data.readings[line - back];
        if (reading.blank) break;
        // A line of names has a name a column, and perhaps one for a column of comments.
        if (reading.fields.size() > static_cast<std::size_t>(data.columns) + 1) break;
        const bool fits =
            std::all_of(data.data_columns.begin(), data.data_columns.end(), [&](int c) {
                const auto column = static_cast<std::size_t>(c);
                return column < reading.kinds.size() && reading.kinds[column] == Field_Kind::Text;
            });
        if (!fits ||
            std::count(reading.kinds.begin(), reading.kinds.end(), Field_Kind::Number) > 0) {
            break;  // a settings line such as "Start time,0"
        }
        candidates.push_back(&reading);
    }
    if (candidates.empty()) return;
    // Of a names line and a units line, the names come first.
    const auto fields_of = [&data](const Line_Reading* reading) {
        std::vector<std::string> fields = reading->fields;
        // "# time value": the mark of a comment line, not a column's name.
        if (fields.size() == static_cast<std::size_t>(data.columns) + 1 && !fields.empty() &&
            fields.front() == "#") {
            fields.erase(fields.begin());
        } else if (!fields.empty() && fields.front().size() > 1 && fields.front().front() == '#') {
            fields.front() = std::string(Trim_Blanks(std::string_view(fields.front()).substr(1)));
        }
        return fields;
    };
    const bool units_nearest =
        std::all_of(data.data_columns.begin(), data.data_columns.end(), [&](int c) {
            const auto column = static_cast<std::size_t>(c);
            return column < candidates[0]->fields.size() &&
                   Is_Unit_Text(candidates[0]->fields[column]);
        });
    if (candidates.size() >= 2 && units_nearest) {
        names = fields_of(candidates[1]);
        units = fields_of(candidates[0]);
    } else if (units_nearest) {
        units = fields_of(candidates[0]);
    } else {
        names = fields_of(candidates[0]);
    }
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace

namespace {

std::string Column_List(const std::vector<int>& columns) {
    std::string text;
    for (const int column : columns) text += (text.empty() ? "" : ", ") + std::to_string(column);
    return text;
}

// What the data's columns say of the time and the value: how each runs, what the lines above
// name it, and what the header states.
class Column_Guess {
  public:
    Column_Guess(const Data_Block& data, const Layout_Choices& given,
                 const std::vector<std::string>& names, const std::vector<std::string>& units)
        : given_(given),
          names_(names),
          units_(units),
          header_values_(Find_Header_Values(data, data.first_line + Data_Lines_With_Settings)) {
        for (const int c : data.data_columns) {
            columns_.push_back(c + 1);
            courses_.push_back(Course_Of(data, c));
        }
        for (const int column : columns_) {
            if (Is_Index(column) && (Course(column).rises || Course(column).never_falls)) {
                index_column_ = column;
                break;
            }
        }
    }

    // Sets the layout's time column, or its interval and start; returns them in words.
    std::string Choose_Time(Layout& layout, std::vector<std::string>& doubts) const {
        if (given_.time_column) {
            layout.time_column = *given_.time_column;
            return "the time in " + Column_Text(*given_.time_column, names_) + " (given)";
        }
        if (given_.sample_interval) {
            return Time_From_Interval(layout, *given_.sample_interval, " (given)");
        }
        std::vector<int> rising;
        std::vector<int> never_falling;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (Is_Index(columns_[i])) continue;
            if (courses_[i].rises) rising.push_back(columns_[i]);
            if (courses_[i].never_falls) never_falling.push_back(columns_[i]);
        }
        if (const int named = Named_Time(rising); named != 0) {
            layout.time_column = named;
            return "the time in " + Column_Text(named, names_) +
                   (rising.size() > 1 ? ", named so (more columns rise)" : ", which rises");
        }
        if (const int named = Named_Time(never_falling); named != 0) {
            layout.time_column = named;
            return "the time in " + Column_Text(named, names_) +
                   ", named so (its times repeat where they are printed with few digits)";
        }
        if (!rising.empty()) return Time_From_Rising(layout, rising, doubts);
        if (!never_falling.empty()) {
            layout.time_column = never_falling.front();
            if (never_falling.size() > 1) {
                doubts.push_back(
                    Message_Of({.cause = Failure_Cause::Doubt_Columns_Rise_With_Repeats,
                                .part = Column_List(never_falling)}));
            }
            return "the time in " + Column_Text(layout.time_column, names_) +
                   ", which never falls (its times repeat where they are printed with few "
                   "digits)";
        }
        if (header_values_.interval) {
            return Time_From_Interval(
                layout, *header_values_.interval,
                " from header line " + std::to_string(header_values_.interval_line));
        }
        layout.time_column = 0;
        doubts.push_back(
            index_column_ != 0
                ? Message_Of({.cause = Failure_Cause::Doubt_Index_Without_Interval,
                              .part = Column_Text(index_column_, names_)})
                : Message_Of({.cause = Failure_Cause::Doubt_No_Time_Without_Interval}));
        return "no time column";
    }

    // Sets the value column, the first other that varies and neither counts nor rises; returns
    // it in words (nothing when no column is left).
    std::string Choose_Value(Layout& layout, std::vector<std::string>& doubts) const {
        if (given_.value_column) {
            layout.value_column = *given_.value_column;
            return "the value in " + Column_Text(*given_.value_column, names_) + " (given)";
        }
        int first_other = 0;
        int first_varying = 0;
        int value_column = 0;
        for (std::size_t i = 0; i < columns_.size() && value_column == 0; ++i) {
            const int column = columns_[i];
            if (column == layout.time_column || Is_Index(column)) continue;
            if (first_other == 0) first_other = column;
            if (!courses_[i].varies) continue;
            if (first_varying == 0) first_varying = column;
            if (!courses_[i].rises && !courses_[i].counts) value_column = column;
        }
        if (value_column == 0) value_column = first_varying != 0 ? first_varying : first_other;
        if (value_column == 0) {
            doubts.push_back(Message_Of({.cause = Failure_Cause::Doubt_No_Value_Column}));
            layout.value_column = layout.time_column == 1 ? 2 : 1;
            return {};
        }
        layout.value_column = value_column;
        std::string text = "the value in " + Column_Text(value_column, names_);
        if (value_column != first_other) {
            text +=
                " (not column " + std::to_string(first_other) + ", which stays constant or rises)";
        }
        return text;
    }

  private:
    static std::string_view Name_Of(int column, const std::vector<std::string>& texts) {
        const auto index = static_cast<std::size_t>(column - 1);
        return index < texts.size() ? std::string_view(texts[index]) : std::string_view();
    }

    Column_Course Course(int column) const {
        const auto at = std::find(columns_.begin(), columns_.end(), column);
        return at == columns_.end() ? Column_Course{}
                                    : courses_[static_cast<std::size_t>(at - columns_.begin())];
    }

    // A count of samples is no time: with an interval stated, a plain 0, 1, 2, ... counts too.
    bool Is_Index(int column) const {
        if (Names_An_Index(Name_Of(column, names_)) || Names_An_Index(Name_Of(column, units_))) {
            return true;
        }
        return header_values_.interval.has_value() && Course(column).counts &&
               !Names_A_Time(Name_Of(column, names_));
    }

    // The first of `candidates` named like a time, or 0.
    int Named_Time(const std::vector<int>& candidates) const {
        const auto named = std::find_if(candidates.begin(), candidates.end(), [&](int column) {
            return Names_A_Time(Name_Of(column, names_));
        });
        return named == candidates.end() ? 0 : *named;
    }

    std::string Time_From_Interval(Layout& layout, double interval, const std::string& from) const {
        layout.time_column = 0;
        layout.sample_interval = interval;
        std::string text = "no time column; the sample interval " + Shortest(interval) + from;
        if (given_.start_time) {
            layout.start_time = *given_.start_time;
            text += ", the start " + Shortest(*given_.start_time) + " (given)";
        } else if (header_values_.start) {
            layout.start_time = *header_values_.start;
            text += ", the start " + Shortest(*header_values_.start) + " from header line " +
                    std::to_string(header_values_.start_line);
        }
        if (index_column_ != 0) {
            text += " (" + Column_Text(index_column_, names_) + " counts samples)";
        }
        return text;
    }

    // Of several rising columns, one that counts 0, 1, 2, ... is the sample number.
    std::string Time_From_Rising(Layout& layout, const std::vector<int>& rising,
                                 std::vector<std::string>& doubts) const {
        std::vector<int> counting;
        std::vector<int> not_counting;
        for (const int column : rising) {
            (Course(column).counts ? counting : not_counting).push_back(column);
        }
        const std::vector<int>& candidates = not_counting.empty() ? rising : not_counting;
        layout.time_column = candidates.front();
        std::string text =
            "the time in " + Column_Text(layout.time_column, names_) + ", which rises";
        if (candidates.size() > 1) {
            doubts.push_back(Message_Of(
                {.cause = Failure_Cause::Doubt_Columns_Rise, .part = Column_List(candidates)}));
        } else if (rising.size() > 1) {
            text += " (column " + Column_List(counting) + " counts samples)";
        } else if (Course(layout.time_column).counts_from_start) {
            doubts.push_back(Message_Of({.cause = Failure_Cause::Doubt_Counts_From_Zero,
                                         .figures = Figures_Of(layout.time_column)}));
        }
        return text;
    }

    const Layout_Choices& given_;
    const std::vector<std::string>& names_;
    const std::vector<std::string>& units_;
    Header_Values header_values_;
    std::vector<int> columns_;  // the data's, from 1
    std::vector<Column_Course> courses_;
    int index_column_ = 0;  // a column of sample numbers, when there is one
};

// The dialects worth trying on the start, as `given` allows them.
std::vector<Dialect> Dialects_For(std::string_view start,
                                  const std::vector<std::string_view>& lines,
                                  const Layout_Choices& given) {
    // A dialect whose separator or decimal comma the start does not hold reads it as another
    // does, only worse: it is not tried. Where tabs make empty fields, runs of blanks would
    // swallow them.
    const bool has_semicolon = start.find(';') != std::string_view::npos;
    const bool has_tab = start.find('\t') != std::string_view::npos;
    const bool has_comma = start.find(',') != std::string_view::npos;
    const bool tabs_with_empty_fields = !given.separator && Has_Empty_Tab_Field(lines);
    std::vector<Dialect> dialects;
    for (const Dialect dialect : Dialects) {
        const bool absent = !given.separator && ((dialect.separator == ';' && !has_semicolon) ||
                                                 (dialect.separator == '\t' && !has_tab) ||
                                                 (dialect.decimal_comma && !has_comma));
        const bool refused =
            (given.separator && dialect.separator != *given.separator) ||
            (given.decimal_comma && !dialect.decimal_comma) ||
            (tabs_with_empty_fields && dialect.separator == Layout::Space_Separator);
        if (!absent && !refused) dialects.push_back(dialect);
    }
    return dialects;
}

// Doubts about the data block itself: another dialect as good, too few lines, odd lines.
void Block_Doubts(const std::vector<Data_Block>& blocks, std::size_t chosen,
                  std::vector<std::string>& doubts) {
    const Data_Block& data = blocks[chosen];
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Data_Block& other = blocks[i];
        if (i == chosen || !other.usable() || Score(other) != Score(data) ||
            other.text_fields != data.text_fields) {
            continue;
        }
        if (other.data_columns.size() != data.data_columns.size() ||
            other.first_line != data.first_line) {
            doubts.push_back(
                Message_Of({.cause = other.dialect.decimal_comma
                                         ? Failure_Cause::Doubt_Other_Separator_Decimal_Comma
                                         : Failure_Cause::Doubt_Other_Separator,
                            .part = Separator_Name(other.dialect.separator),
                            .figures = Figures_Of(other.columns)}));
        }
    }
    if (data.lines < Lines_For_Sure) {
        doubts.push_back(Message_Of(
            {.cause = Failure_Cause::Doubt_Few_Lines, .figures = Figures_Of(data.lines)}));
    }
    if (!data.odd_lines.empty()) {
        const std::size_t more = data.odd_lines.size() - 1;
        doubts.push_back(Message_Of({.cause = Failure_Cause::Doubt_Odd_Line,
                                     .figures = Figures_Of(data.odd_lines.front() + 1, more)}));
    }
}

void Quote_Doubt(const std::vector<std::string_view>& lines, char separator,
                 std::vector<std::string>& doubts) {
    for (std::size_t line = 0; line < lines.size(); ++line) {
        if (!Quotes_Read_Alike(lines[line], separator)) {
            doubts.push_back(Message_Of(
                {.cause = Failure_Cause::Doubt_Quotes, .figures = Figures_Of(line + 1)}));
            return;
        }
    }
}

std::string Form_Text(const Layout& layout, const Data_Block& data, const Layout_Choices& given) {
    return std::to_string(layout.header_lines) + " header line(s)" +
           (given.header_lines ? " (given)" : "") + ", " + std::to_string(data.columns) +
           " column(s) separated by " +
           (data.dialect.separator == Layout::Space_Separator
                ? std::string("spaces")
                : std::string("a ") + Separator_Name(data.dialect.separator)) +
           (data.dialect.decimal_comma ? ", decimal commas" : "");
}

Layout_Guess Unsure_Of_Everything(const Layout_Choices& given, std::string reason) {
    Layout_Guess guess;
    guess.layout.records = Layout::Records::Lines;
    guess.layout = given.Apply_To(guess.layout);
    guess.as_lines = guess.layout;
    guess.reason = std::move(reason);
    return guess;
}

}  // namespace

Layout_Guess Detect_Layout(std::string_view start, const Layout_Choices& given) {
    // The reading refuses UTF-16 text: no layout reads it.
    if (Starts_With_Utf16_Mark(start)) {
        return Unsure_Of_Everything(given, Message_Of({.cause = Failure_Cause::Unsure_Utf16}));
    }
    const Looked_At looked_at(start);
    const bool cut = looked_at.cut;
    start = looked_at.text;
    // Enough lines for any header and a run of data; past them a line that does not fit is
    // the reading's to report, as it is past the start.
    const std::vector<std::string_view> lines = Split_Lines(start, cut, Lines_Looked_At);

    std::vector<Data_Block> blocks;
    for (const Dialect dialect : Dialects_For(start, lines, given)) {
        blocks.push_back(Find_Data(lines, dialect, given.header_lines));
    }
    // Of equal blocks the first dialect wins: the comma before the semicolon, the tab before
    // runs of spaces, the period before the decimal comma (which then changes nothing).
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        if (Better(blocks[i], blocks[chosen])) chosen = i;
    }
    if (blocks.empty() || !blocks[chosen].usable()) {
        return Unsure_Of_Everything(given,
                                    Message_Of({.cause = Failure_Cause::Unsure_No_Numbers,
                                                .figures = Figures_Of(Detection_Bytes >> 10)}));
    }
    const Data_Block& data = blocks[chosen];
    Layout_Guess guess;
    guess.columns = data.columns;
    guess.data_lines = data.lines;
    Layout& layout = guess.layout;
    layout.records = Layout::Records::Lines;
    layout.separator = data.dialect.separator;
    layout.decimal_comma = data.dialect.decimal_comma;
    layout.header_lines = static_cast<int>(data.first_line);

    std::vector<std::string> doubts;
    Block_Doubts(blocks, chosen, doubts);
    std::vector<std::string> units;
    Find_Column_Names(data, guess.column_names, units);
    const Column_Guess columns(data, given, guess.column_names, units);
    const std::string time_text = columns.Choose_Time(layout, doubts);
    const std::string value_text = columns.Choose_Value(layout, doubts);

    const std::vector<std::string_view> header(lines.begin(),
                                               lines.begin() + static_cast<long>(data.first_line));
    guess.header_fields = Capture_Header_Fields(header);
    const bool capture_own =
        !given.Any() && data.dialect.separator == ',' && !data.dialect.decimal_comma &&
        data.columns == 2 && data.data_columns.size() == 2 && layout.time_column == 1 &&
        guess.header_fields == 16 && Pairs_Read_As_Lines(lines, data.first_line);
    guess.as_lines = layout;
    std::string reason = capture_own
                             ? "the capture's own layout: 16 header fields, then time,value records"
                             : Form_Text(layout, data, given);
    if (capture_own) guess.layout = Capture_Layout();
    reason += "; " + time_text;
    if (!value_text.empty()) reason += "; " + value_text;
    reason += ".";
    Quote_Doubt(lines, data.dialect.separator, doubts);
    guess.sure = doubts.empty();
    if (!guess.sure) reason = "Not sure: " + Joined(doubts) + ". Best guess: " + reason;
    guess.reason = reason;
    return guess;
}

namespace {

// Whether the fields after a 16-field header, as the capture's own grammar reads them, are
// mostly not numbers: then the file is no capture, whatever its lines look like.
bool Records_Mostly_Text(std::string_view start) {
    const Looked_At looked_at(start);
    const bool cut = looked_at.cut;
    start = looked_at.text;
    std::int64_t fields = 0;
    std::int64_t record_fields = 0;
    std::int64_t text_fields = 0;
    std::size_t i = 0;
    const auto at_end = [&] { return i >= start.size(); };
    std::size_t lines = 0;
    while (!at_end() && lines < Lines_Looked_At) {
        std::string field;
        bool quoted = false;
        while (!at_end()) {
            const char c = start[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ',' || c == '\n' || c == '\r')) {
                break;
            } else {
                field += c;
            }
            ++i;
        }
        if (at_end() && cut) break;  // half a field
        if (!at_end() && (start[i] == '\r' || start[i] == '\n')) ++lines;
        if (!at_end() && start[i] == '\r' && i + 1 < start.size() && start[i + 1] == '\n') ++i;
        if (!at_end()) ++i;
        const std::string_view text = Trim_Blanks(field);
        if (++fields <= 16) continue;
        if (text.empty() && at_end()) break;
        ++record_fields;
        if (!Read_Number(text, false)) ++text_fields;
    }
    constexpr std::int64_t Fields_To_Tell = 8;
    return record_fields >= Fields_To_Tell && text_fields * 2 > record_fields;
}

}  // namespace

// Whether the start is a capture of the own layout beyond doubt: a header of 16 fields on its
// first line, then lines of two numbers and nothing else (in its first lines). Most starts a
// run is given are, and this tells them in one pass, without the guess.
bool Plainly_A_Capture(std::string_view start) {
    const Looked_At looked_at(start);
    const bool cut = looked_at.cut;
    start = looked_at.text;
    std::size_t begin = 0;
    std::size_t lines = 0;
    std::size_t pairs = 0;
    bool ended = false;  // blank lines may only end the start
    while (begin < start.size() && lines < Lines_That_Show_A_Capture) {
        std::size_t end = start.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            if (cut) break;  // half a line
            end = start.size();
        }
        const std::string_view line = start.substr(begin, end - begin);
        begin =
            end + (end + 1 < start.size() && start[end] == '\r' && start[end + 1] == '\n' ? 2 : 1);
        if (lines++ == 0) {
            if (Split_Fields(line, ',').size() != 16) return false;
            continue;
        }
        if (Trim_Blanks(line).empty()) {
            ended = true;
            continue;
        }
        const std::size_t comma = line.find(',');
        if (ended || comma == std::string_view::npos ||
            line.find_first_of(",\"", comma + 1) != std::string_view::npos ||
            !Scan_Decimal(Trim_Blanks(line.substr(0, comma)), '.').Is_Number() ||
            !Scan_Decimal(Trim_Blanks(line.substr(comma + 1)), '.').Is_Number()) {
            return false;
        }
        ++pairs;
    }
    return pairs >= 2;
}

bool Looks_Like_Other_Layout(std::string_view start) {
    if (Starts_With_Utf16_Mark(start)) return false;  // its reading says what is wrong
    if (Plainly_A_Capture(start)) return false;
    return Looks_Like_Other_Layout(start, Detect_Layout(start));
}

bool Looks_Like_Other_Layout(std::string_view start, const Layout_Guess& guess) {
    if (Starts_With_Utf16_Mark(start)) return false;
    if (guess.data_lines < 2 || guess.layout == Capture_Layout()) return false;
    // Lines of data whose other fields a capture would take for records.
    if (Records_Mostly_Text(start)) return true;
    const Layout& layout = guess.layout;
    if (layout.separator != ',' || layout.decimal_comma || guess.columns >= 3) return true;
    // Comma-separated pairs: another layout only when the header is plainly made of lines (a
    // line of names, a block of settings, or none at all), not a header of 15 or 17 fields
    // that the capture's own reading reports.
    if (layout.header_lines == 0) return guess.data_lines >= 8;
    // A header of several lines that do not make 16 fields is one of lines.
    if (layout.header_lines >= 2 && guess.header_fields != 16) return true;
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
