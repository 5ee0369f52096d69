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
        if (length > 1) {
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
            out.append(bytes.substr(i, length));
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
