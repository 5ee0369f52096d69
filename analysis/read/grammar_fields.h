#pragma once

// The grammar's core vocabulary: the classes of bytes, a field as the grammar reads it, and the
// field text as messages show it. Included by piece_scan.cpp alone, which builds the scanner.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/read/layout.h"

namespace kiravo {
namespace {

enum Byte_Class : std::uint8_t { Other, Separator, Line_Feed, Carriage_Return, Quote, Blank };

struct Byte_Classes {
    std::array<std::uint8_t, 256> of{};
    explicit Byte_Classes(const Layout& layout) {
        of[static_cast<unsigned char>(' ')] = Blank;
        of[static_cast<unsigned char>('\t')] = Blank;
        if (layout.separator != Layout::Space_Separator) {
            of[static_cast<unsigned char>(layout.separator)] = Separator;
        }
        of[static_cast<unsigned char>('\n')] = Line_Feed;
        of[static_cast<unsigned char>('\r')] = Carriage_Return;
        of[static_cast<unsigned char>('"')] = Quote;
    }
    std::uint8_t operator()(char c) const { return of[static_cast<unsigned char>(c)]; }
};

bool Reads_Like_Number_Start(std::string_view text, char decimal_point) {
    for (const char c : text) {
        const bool numeric = (c >= '0' && c <= '9') || c == decimal_point || c == 'e' || c == 'E' ||
                             c == '+' || c == '-' || c == ' ' || c == '\t';
        if (!numeric) return false;
    }
    return true;
}

// One field as the grammar reads it.
struct Field {
    enum class Kind : std::uint8_t { Text, Empty, Blank_Line, Incomplete, Long, None, Number };
    Kind kind = Kind::Text;
    std::string_view text;
    const char* start = nullptr;  // where the field begins (its blanks included)
    const char* next = nullptr;   // where the next field begins
    bool ends_line = false;       // its delimiter was a line end
    bool ends_at_separator = false;
    bool quoted = false;
};

}  // namespace
}  // namespace kiravo
