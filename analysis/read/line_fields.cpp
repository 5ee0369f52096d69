#include "analysis/read/line_fields.h"

#include "analysis/read/layout.h"

namespace kiravo {

namespace {

bool Is_Blank_Char(char c) {
    return c == ' ' || c == '\t';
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

}  // namespace

std::string_view Trim_Blanks(std::string_view text) {
    while (!text.empty() && Is_Blank_Char(text.front())) text.remove_prefix(1);
    while (!text.empty() && Is_Blank_Char(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Split_Lines(std::string_view text, bool cut, std::size_t most) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size() && lines.size() < most) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            if (!cut) lines.push_back(text.substr(begin));
            break;
        }
        // A CR that the cut leaves last may be the first half of a CR LF: the line is whole.
        lines.push_back(text.substr(begin, end - begin));
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> Split_Fields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    const bool by_spaces = separator == Layout::Space_Separator;
    if (by_spaces) line = Trim_Blanks(line);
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

}  // namespace kiravo
