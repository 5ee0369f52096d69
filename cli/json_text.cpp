#include "cli/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kiravo {

namespace {

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when its first byte
// does not start one (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8_Sequence_Length(std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    if (byte(1) < second_low || byte(1) > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// The code point of a valid UTF-8 sequence of `length` bytes.
unsigned Code_Point(std::string_view bytes, std::size_t length) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (length == 1) return byte(0);
    unsigned code = byte(0) & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3FU);
    return code;
}

// Characters that change what a terminal shows without being seen: the C1 controls (U+0085
// ends a line on some, U+009B starts a command) and the marks and overrides of direction,
// which can show a name's end first.
bool Is_Hidden_Control(unsigned code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void Append_Escape(std::string& out, unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", code);
    out += text;
}

}  // namespace

void Append_Json_String(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = Utf8_Sequence_Length(bytes.substr(i));
        if (length == 0) {
            Append_Escape(out, 0xDC00U + byte);
            ++i;
            continue;
        }
        if (length > 1 && Is_Hidden_Control(Code_Point(bytes.substr(i), length))) {
            Append_Escape(out, Code_Point(bytes.substr(i), length));
        } else if (length > 1) {
            out.append(bytes.substr(i, length));
        } else if (byte == '"') {
            out += "\\\"";
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            Append_Escape(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
        i += length;
    }
    out += '"';
}

void Append_Json_Number(std::string& out, std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        out += "null";
        return;
    }
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, *value);
    out.append(text, result.ptr);
}

std::string Printable(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = Utf8_Sequence_Length(bytes.substr(i));
        if (length > 1) {
            const unsigned code = Code_Point(bytes.substr(i), length);
            if (Is_Hidden_Control(code)) {
                char text[12];
                std::snprintf(text, sizeof text, "\\u%04x", code);
                out += text;
            } else {
                out.append(bytes.substr(i, length));
            }
            i += length;
            continue;
        }
        // A backslash stays as it is: the run's messages already show a field's control bytes
        // as \xNN, as the window shows them, and doubling it would show those as \\xNN.
        if (length == 1 && byte >= 0x20 && byte != 0x7F) {
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02x", byte);
            out += text;
        }
        ++i;
    }
    return out;
}

}  // namespace kiravo
