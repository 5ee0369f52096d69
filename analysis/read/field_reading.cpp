/*
 * Reads the fields that the fast path in Read_Field hands over. After leading blanks, the first
 * other character decides the case: end of input, comma, line end, quote or plain text. A Number
 * or Blank reading takes its delimiter along, so next is where the following field starts. The
 * None, Quote and Out_Of_Range kinds leave next null, and the caller must check kind before going
 * on.
 */
#include "analysis/read/field_reading.h"

#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

Field_Reading Read_Other_Field(const char* p, const char* end) {
    Field_Reading reading;
    const char* field = p;
    while (p < end && Is_Blank(*p)) ++p;
    if (p == end) {
        reading.kind = Field_Reading::Kind::None;  // blanks at the very end of the file
        return reading;
    }
    const char c = *p;
    if (c == ',') {
        reading.next = p + 1;
    } else if (c == '\n' || c == '\r') {
        reading.kind = Field_Reading::Kind::Blank;
        ++p;
        if (c == '\r' && p < end && *p == '\n') ++p;
        reading.next = p;
    } else if (c == '"') {
        reading.kind = Field_Reading::Kind::Quote;
        reading.text = field;
    } else {
        const char* text_end = p;
        while (text_end < end && *text_end != ',' && *text_end != '\r' && *text_end != '\n') {
            ++text_end;
        }
        const char* last = text_end;
        while (last > p && Is_Blank(last[-1])) --last;
        const std::string_view text(p, static_cast<std::size_t>(last - p));
        const Number_Reading number = Read_Decimal(text);
        if (number.status == Number_Reading::Status::Out_Of_Range) {
            reading.kind = Field_Reading::Kind::Out_Of_Range;
            reading.text = p;
            reading.out_of_range_text = text;
            return reading;
        }
        reading.value = number.value;
        p = text_end;
        // A field that runs up to end has no delimiter, so next equals end. CR LF counts as one:
        // "7\r\n8" leaves next at the 8.
        if (p < end) {
            const char d = *p++;
            if (d == '\r' && p < end && *p == '\n') ++p;
        }
        reading.next = p;
    }
    return reading;
}

}  // namespace kiravo
