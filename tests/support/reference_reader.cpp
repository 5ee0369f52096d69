#include "support/reference_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kiravo::test {

namespace {

using Kind = Analysis_Error::Kind;

// Fields longer than this are not numbers the engine keeps: as text they read as 0, as a number
// they are an error.
constexpr std::size_t Longest_Field = std::size_t{1} << 20;

// One field as the rules cut it out of the capture.
struct Cut_Field {
    std::string text;         // quotes removed; an unquoted field's blanks trimmed
    bool blank_line = false;  // a line end where a field should have begun
    std::size_t offset = 0;   // byte offset of the text's first byte
};

// Where a field's number begins: past the blanks a quoted field may hold before it.
std::size_t Number_Offset(const Cut_Field& field, char separator) {
    std::size_t blanks = 0;
    while (blanks < field.text.size() &&
           (field.text[blanks] == ' ' || (field.text[blanks] == '\t' && separator != '\t'))) {
        ++blanks;
    }
    return field.offset + blanks;
}

std::string Shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The bytes of one capture and the rules about single bytes.
class Capture_Bytes {
  public:
    Capture_Bytes(std::string_view bytes, char separator) : bytes_(bytes), separator_(separator) {}

    std::size_t Size() const { return bytes_.size(); }
    char At(std::size_t p) const { return bytes_[p]; }
    std::string Text(std::size_t from, std::size_t to) const {
        return std::string(bytes_.substr(from, to - from));
    }
    std::size_t Find_Quote(std::size_t from) const { return bytes_.find('"', from); }
    // Where the text starts: past a UTF-8 byte order mark.
    std::size_t Text_Start() const { return bytes_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

    bool Spaces_Separate() const { return separator_ == Layout::Space_Separator; }
    bool Is_Blank(std::size_t p) const {
        const char c = bytes_[p];
        return c == ' ' || (c == '\t' && separator_ != '\t');
    }
    bool Is_Line_End(std::size_t p) const { return bytes_[p] == '\r' || bytes_[p] == '\n'; }
    // A separator of a layout with a separator character (not a run of blanks).
    bool Is_Separator(std::size_t p) const { return !Spaces_Separate() && bytes_[p] == separator_; }
    bool At_End_Or_Line_End(std::size_t p) const { return p == Size() || Is_Line_End(p); }

    std::size_t Skip_Blanks(std::size_t p) const {
        while (p < Size() && Is_Blank(p)) ++p;
        return p;
    }
    // `p` is at a line end: CR LF is one, and so is a lone CR or a lone LF.
    std::size_t Past_Line_End(std::size_t p) const {
        if (bytes_[p] == '\r' && p + 1 < Size() && bytes_[p + 1] == '\n') return p + 2;
        return p + 1;
    }
    std::int64_t Line_Ends_In(std::size_t from, std::size_t to) const {
        std::int64_t count = 0;
        for (std::size_t p = from; p < to;) {
            if (Is_Line_End(p)) {
                ++count;
                p = Past_Line_End(p);
            } else {
                ++p;
            }
        }
        return count;
    }
    std::string Trimmed(std::size_t from, std::size_t to) const {
        while (to > from && Is_Blank(to - 1)) --to;
        return Text(from, to);
    }

  private:
    std::string_view bytes_;
    char separator_;
};

std::string Trim_Blanks(std::string_view text, bool tab_is_blank) {
    auto blank = [&](char c) { return c == ' ' || (c == '\t' && tab_is_blank); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool Has_Number_Form(const std::string& text, char decimal_point) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == decimal_point) {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == n;
}

// Whether an over-long field looks like the start of a number (then it is an error, not 0).
bool Looks_Numeric(const std::string& text, char decimal_point) {
    for (const char c : text) {
        const bool numeric = (c >= '0' && c <= '9') || c == decimal_point || c == 'e' || c == 'E' ||
                             c == '+' || c == '-' || c == ' ' || c == '\t';
        if (!numeric) return false;
    }
    return true;
}

// The reading's outcome before the transitions: the records and what stopped it, if anything.
struct Read_Outcome {
    std::vector<std::pair<double, double>> records;
    std::optional<Reference_Error> error;
};

Reference_Error Error_Of(Kind kind, std::vector<std::string> named, std::int64_t records_before) {
    return Reference_Error{kind, std::move(named), records_before};
}

// --- the capture's own layout --------------------------------------------------------------

std::vector<Cut_Field> Cut_Field_Pairs(const Capture_Bytes& bytes) {
    std::vector<Cut_Field> fields;
    std::size_t p = bytes.Text_Start();
    for (;;) {
        p = bytes.Skip_Blanks(p);
        if (p == bytes.Size()) break;  // blanks that end the capture are no field
        if (bytes.Is_Separator(p)) {
            fields.push_back({"", false, p});
            ++p;
            continue;
        }
        if (bytes.Is_Line_End(p)) {
            fields.push_back({"", true, p});
            p = bytes.Past_Line_End(p);
            continue;
        }
        Cut_Field field;
        if (bytes.At(p) == '"') {
            field.offset = p + 1;
            const std::size_t close = bytes.Find_Quote(p + 1);
            if (close == std::string_view::npos) {
                field.text = bytes.Text(p + 1, bytes.Size());
                p = bytes.Size();
            } else {
                field.text = bytes.Text(p + 1, close);
                p = bytes.Skip_Blanks(close + 1);
                if (p < bytes.Size() && bytes.Is_Separator(p)) {
                    ++p;
                } else if (p < bytes.Size() && bytes.Is_Line_End(p)) {
                    p = bytes.Past_Line_End(p);
                }
                // Anything else begins the next field.
            }
        } else {
            std::size_t end = p;
            while (end < bytes.Size() && !bytes.Is_Separator(end) && !bytes.Is_Line_End(end) &&
                   !(bytes.Spaces_Separate() && bytes.Is_Blank(end))) {
                ++end;
            }
            field.offset = p;
            field.text = bytes.Trimmed(p, end);
            p = end;
            if (p < bytes.Size() && bytes.Is_Separator(p)) {
                ++p;
            } else if (p < bytes.Size() && bytes.Is_Line_End(p)) {
                p = bytes.Past_Line_End(p);
            }
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

Read_Outcome Read_Field_Pairs(const Capture_Bytes& bytes, const Reference_Settings& settings) {
    const Layout& layout = settings.layout;
    const char decimal_point = layout.decimal_comma ? ',' : '.';
    const std::vector<Cut_Field> fields = Cut_Field_Pairs(bytes);
    const auto header = static_cast<std::size_t>(layout.header_fields);
    Read_Outcome outcome;
    if (fields.size() < header) {
        outcome.error =
            Error_Of(Kind::End_Of_Data,
                     {"ends inside its header: it holds only " + std::to_string(fields.size()) +
                      " of the " + std::to_string(header) + " header fields"},
                     0);
        return outcome;
    }
    // Blank lines that end the capture are no fields, but a time left alone takes one.
    std::size_t end = fields.size();
    while (end > header && fields[end - 1].blank_line) --end;
    if ((end - header) % 2 == 1 && end < fields.size()) ++end;

    double time = 0.0;
    for (std::size_t k = header; k < end; ++k) {
        const std::size_t index = k - header;
        const bool is_value = index % 2 == 1;
        const auto record = static_cast<std::int64_t>(index / 2) + 1;
        const std::string where = "Record " + std::to_string(record) + " of";
        const Cut_Field& field = fields[k];
        double number = 0.0;
        if (field.text.size() > Longest_Field) {
            if (Looks_Numeric(field.text, decimal_point)) {
                outcome.error =
                    Error_Of(Kind::Out_Of_Range,
                             {where,
                              std::string(is_value ? "the value" : "the time") +
                                  " field at byte offset " + std::to_string(field.offset),
                              "more than 1 MiB long"},
                             record - 1);
                return outcome;
            }
        } else {
            const Reference_Number reading =
                Reference_Read_Number(field.text, decimal_point, layout.separator != '\t');
            if (reading.status == Reference_Number::Status::Out_Of_Range) {
                outcome.error = Error_Of(
                    Kind::Out_Of_Range,
                    {where, std::string(is_value ? "the value" : "the time"),
                     "at byte offset " + std::to_string(Number_Offset(field, layout.separator)) +
                         " is beyond the range"},
                    record - 1);
                return outcome;
            }
            number = reading.value;  // 0 for a field that is not a number
        }
        if (is_value) {
            outcome.records.emplace_back(time, number);
        } else {
            time = number;
        }
    }
    if ((end - header) % 2 == 1) {
        outcome.error =
            Error_Of(Kind::End_Of_Data,
                     {"ends in the middle of record " + std::to_string(outcome.records.size() + 1) +
                      ": its time has no value after it"},
                     static_cast<std::int64_t>(outcome.records.size()));
    }
    return outcome;
}

// --- line layouts ----------------------------------------------------------------------------

// The columns of the line at `p` (not blank); `p` ends past the line's line end. `line_ends`
// grows by the line ends that quoted fields hold.
std::vector<Cut_Field> Cut_Line(const Capture_Bytes& bytes, std::size_t& p,
                                std::int64_t& line_ends) {
    std::vector<Cut_Field> columns;
    p = bytes.Skip_Blanks(p);
    for (;;) {
        Cut_Field column;
        column.offset = p;
        bool line_over = false;
        if (bytes.At_End_Or_Line_End(p)) {
            line_over = true;  // an empty last column, after a separator
        } else if (bytes.Is_Separator(p)) {
            ++p;  // an empty column
        } else if (bytes.At(p) == '"') {
            column.offset = p + 1;
            // A doubled quote is a quote of the field's text (RFC 4180).
            std::size_t close = bytes.Find_Quote(p + 1);
            while (close != std::string_view::npos && close + 1 < bytes.Size() &&
                   bytes.At(close + 1) == '"') {
                close = bytes.Find_Quote(close + 2);
            }
            const std::size_t text_end = close == std::string_view::npos ? bytes.Size() : close;
            column.text = bytes.Text(p + 1, text_end);
            line_ends += bytes.Line_Ends_In(p + 1, text_end);
            p = text_end == bytes.Size() ? text_end : bytes.Skip_Blanks(text_end + 1);
            if (bytes.At_End_Or_Line_End(p)) {
                line_over = true;
            } else if (bytes.Is_Separator(p)) {
                ++p;
            }
            // Otherwise the next column begins here (after the blanks that separate, if any).
        } else {
            std::size_t end = p;
            while (end < bytes.Size() && !bytes.Is_Separator(end) && !bytes.Is_Line_End(end) &&
                   !(bytes.Spaces_Separate() && bytes.Is_Blank(end))) {
                ++end;
            }
            column.text = bytes.Trimmed(p, end);
            p = bytes.Spaces_Separate() ? bytes.Skip_Blanks(end) : end;
            if (bytes.At_End_Or_Line_End(p)) {
                line_over = true;
            } else if (bytes.Is_Separator(p)) {
                ++p;
            }
        }
        columns.push_back(std::move(column));
        if (line_over) break;
        p = bytes.Skip_Blanks(p);
    }
    if (p < bytes.Size()) p = bytes.Past_Line_End(p);
    return columns;
}

Read_Outcome Read_Lines(const Capture_Bytes& bytes, const Reference_Settings& settings) {
    const Layout& layout = settings.layout;
    const char decimal_point = layout.decimal_comma ? ',' : '.';
    const std::string file = "\"" + settings.path + "\"";
    Read_Outcome outcome;
    std::size_t p = bytes.Text_Start();
    std::int64_t lines_passed = 0;  // physical lines before `p`, the header's included
    for (int h = 0; h < layout.header_lines; ++h) {
        if (p == bytes.Size()) {
            outcome.error =
                Error_Of(Kind::End_Of_Data,
                         {"ends inside its header: it has only " + std::to_string(h) + " of the " +
                          std::to_string(layout.header_lines) + " header lines"},
                         0);
            return outcome;
        }
        while (p < bytes.Size() && !bytes.Is_Line_End(p)) ++p;
        if (p < bytes.Size()) p = bytes.Past_Line_End(p);
        ++lines_passed;
    }
    const auto needed = static_cast<std::size_t>(std::max(layout.time_column, layout.value_column));
    while (p < bytes.Size()) {
        const std::size_t first = bytes.Skip_Blanks(p);
        if (first == bytes.Size()) break;  // blanks that end the capture
        if (bytes.Is_Line_End(first)) {    // a blank line: no record
            p = bytes.Past_Line_End(first);
            ++lines_passed;
            continue;
        }
        const std::int64_t line = lines_passed + 1;
        const std::string where = "Line " + std::to_string(line) + " of " + file;
        std::int64_t quoted_line_ends = 0;
        const std::vector<Cut_Field> columns = Cut_Line(bytes, p, quoted_line_ends);
        lines_passed += 1 + quoted_line_ends;
        const auto records_before = static_cast<std::int64_t>(outcome.records.size());
        if (columns.size() < needed) {
            outcome.error = Error_Of(Kind::Bad_Record,
                                     {where, "has " + std::to_string(columns.size()) +
                                                 (columns.size() == 1 ? " column;" : " columns;")},
                                     records_before);
            return outcome;
        }
        auto number_of = [&](int column, const char* what) -> std::optional<double> {
            const Cut_Field& field = columns[static_cast<std::size_t>(column - 1)];
            const Reference_Number reading =
                Reference_Read_Number(field.text, decimal_point, layout.separator != '\t');
            const std::string place = where + ", column " + std::to_string(column);
            if (reading.status == Reference_Number::Status::Not_A_Number) {
                outcome.error =
                    Error_Of(Kind::Bad_Record,
                             {place + " (the " + what + ") holds", "not a number"}, records_before);
                return std::nullopt;
            }
            if (reading.status == Reference_Number::Status::Out_Of_Range) {
                outcome.error = Error_Of(
                    Kind::Out_Of_Range,
                    {place + ": the " + what,
                     "at byte offset " + std::to_string(Number_Offset(field, layout.separator)) +
                         " is beyond the range"},
                    records_before);
                return std::nullopt;
            }
            return reading.value;
        };
        double time = layout.start_time +
                      static_cast<double>(outcome.records.size()) * layout.sample_interval;
        if (layout.Has_Time_Column()) {
            const std::optional<double> read_time = number_of(layout.time_column, "time");
            if (!read_time) return outcome;
            time = *read_time;
        }
        const std::optional<double> value = number_of(layout.value_column, "value");
        if (!value) return outcome;
        outcome.records.emplace_back(time, *value);
    }
    return outcome;
}

bool Passes(double before, double stepped, double newest, const Reference_Settings& settings) {
    const Thresholds& t = settings.thresholds;
    if (settings.polarity == Edge_Polarity::Rising) {
        return before < t.lower && stepped > t.lower && newest > t.upper;
    }
    return before > t.upper && stepped < t.upper && newest < t.lower;
}

}  // namespace

Reference_Number Reference_Read_Number(std::string_view text, char decimal_point,
                                       bool tab_is_blank) {
    std::string trimmed = Trim_Blanks(text, tab_is_blank);
    if (!Has_Number_Form(trimmed, decimal_point)) return {};
    for (char& c : trimmed) {
        if (c == decimal_point) c = '.';
    }
    // strtod rounds correctly, and the form was checked above, so it reads all of it.
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size()) throw std::logic_error("strtod stopped early");
    if (std::isinf(value)) return {Reference_Number::Status::Out_Of_Range, 0.0};
    return {Reference_Number::Status::Number, value};
}

Reference_Result Reference_Run(std::string_view capture, const Reference_Settings& settings) {
    const Layout& layout = settings.layout;
    const Capture_Bytes bytes(capture, layout.separator);
    if (layout.records == Layout::Records::Field_Pairs &&
        layout.separator == Layout::Space_Separator) {
        throw std::logic_error("the reference reads the capture's own layout with a separator");
    }
    Reference_Result result;
    // A UTF-16 byte order mark at the start: nothing is read.
    if (capture.substr(0, 2) == "\xFF\xFE" || capture.substr(0, 2) == "\xFE\xFF") {
        result.error = Error_Of(Kind::Bad_Record, {"is UTF-16 text"}, 0);
        return result;
    }
    Read_Outcome read = layout.records == Layout::Records::Field_Pairs
                            ? Read_Field_Pairs(bytes, settings)
                            : Read_Lines(bytes, settings);
    result.records = read.records;
    const auto& records = read.records;
    double last_time = 0.0;
    for (std::size_t i = 4; i < records.size(); ++i) {
        if (!Passes(records[i - 4].second, records[i - 3].second, records[i].second, settings)) {
            continue;
        }
        const auto record = static_cast<std::int64_t>(i) + 1;
        const Reference_Transition transition{records[i - 4].first, records[i - 4].second, record};
        result.transitions.push_back(transition);
        const std::int64_t n = result.Count();
        if (n >= 2) {
            const double interval = transition.time - last_time;
            const std::string pair = std::to_string(n - 1) + " and " + std::to_string(n) + " of";
            if (interval == 0.0) {
                result.error = Error_Of(Kind::Zero_Interval, {"Transitions " + pair}, record);
                return result;
            }
            if (std::isinf(interval)) {
                result.error =
                    Error_Of(Kind::Rate_Overflow,
                             {"interval between transitions " + std::to_string(n - 1)}, record);
                return result;
            }
            // The raw rate goes to the rate file before the scaled one goes to the chart.
            const double raw_rate = 1.0 / interval;
            const Reference_Error overflow = Error_Of(
                Kind::Rate_Overflow, {"The rate of transition " + std::to_string(n)}, record);
            if (std::isinf(raw_rate)) {
                result.error = overflow;
                return result;
            }
            result.rate_file += Shortest(transition.time) + "," + Shortest(transition.value) + "," +
                                Shortest(raw_rate) + "\r\n";
            const double scaled_rate = settings.multiplier / interval;
            if (std::isinf(scaled_rate)) {
                result.error = overflow;
                return result;
            }
            result.points.emplace_back(n, scaled_rate);
        }
        last_time = transition.time;
    }
    if (read.error) {
        result.error = read.error;
        return result;
    }
    if (records.size() < 2) {
        const std::string after =
            layout.records == Layout::Records::Field_Pairs
                ? "after its " + std::to_string(layout.header_fields) + " header fields"
                : "after its " + std::to_string(layout.header_lines) + " header lines";
        result.error = Error_Of(Kind::End_Of_Data,
                                {"holds " + std::to_string(records.size()) + " record(s) " + after},
                                static_cast<std::int64_t>(records.size()));
    }
    return result;
}

}  // namespace kiravo::test
