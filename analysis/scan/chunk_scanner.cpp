#include "analysis/scan/chunk_scanner.h"

#include <algorithm>

#include "analysis/read/field_reading.h"
#include "analysis/scan/field_rings.h"
#include "analysis/scan/plain_lines.h"

namespace kiravo {

namespace {

constexpr std::uint64_t Ring_Mask = Field_Rings::Mask;

}  // namespace

void Scan_Chunk(const char* begin, const char* end, std::uint64_t file_offset,
                const Value_Conditions& conditions, unsigned first_field_parity, Chunk_Scan& out,
                Scan_Method method) {
    out = Chunk_Scan{};
    out.first_field_parity = first_field_parity & 1U;
    auto is_value_field = [&](std::uint64_t i) { return ((out.first_field_parity + i) & 1U) != 0; };
    const bool plain_lines = method == Scan_Method::Fastest && Has_Plain_Line_Reading();
    Field_Rings rings;
    Field_Rings before_blank_run;
    std::uint64_t blank_run_start = 0;
    bool in_blank_run = false;
    std::uint64_t i = 0;
    std::uint64_t try_lines_from = 10;  // the lines' window needs the fields before it
    std::uint64_t general_stretch = 8;
    const char* p = begin;
    while (p < end) {
        if (plain_lines && i >= try_lines_from) {
            const std::uint64_t before = i;
            p = Read_Plain_Lines(p, end, i, !is_value_field(i), conditions, rings, out.candidates);
            // A run of plain lines pays; a line or two among others costs more than it saves,
            // so the general reading goes on for longer each time.
            if (i - before >= 16) {
                try_lines_from = i;
                general_stretch = 8;
            } else {
                try_lines_from = i + general_stretch;
                general_stretch = std::min<std::uint64_t>(2 * general_stretch, 4096);
            }
            if (i != before) {
                in_blank_run = false;
                if (p >= end) break;
            }
        }
        const Field_Reading field = Read_Field(p, end);
        if (field.kind == Field_Reading::Kind::None) break;
        if (field.kind == Field_Reading::Kind::Quote) {
            out.stop = Chunk_Scan::Stop::Quote;
            out.stop_offset = file_offset + static_cast<std::uint64_t>(field.text - begin);
            break;
        }
        if (field.kind == Field_Reading::Kind::Out_Of_Range) {
            out.stop = Chunk_Scan::Stop::Out_Of_Range;
            out.stop_offset = file_offset + static_cast<std::uint64_t>(field.text - begin);
            out.stop_text = std::string(field.out_of_range_text);
            break;
        }
        if (field.kind == Field_Reading::Kind::Blank) {
            if (!in_blank_run) {
                in_blank_run = true;
                blank_run_start = i;
                before_blank_run = rings;
            }
        } else {
            in_blank_run = false;
        }
        rings.texts[i & Ring_Mask] = p;
        p = field.next;
        if (i < out.head.size()) out.head[i] = field.value;
        if (is_value_field(i)) {
            rings.conditions = (rings.conditions << 4) | conditions.Of(field.value);
            // The window that ends at value field i: position 1 is field i, position 4 field
            // i-6, position 5 field i-8 (its time field i-9).
            if (i >= 9 && Completes_Window(rings.conditions)) {
                out.candidates.push_back({i, Field_Value(rings.texts[(i - 9) & Ring_Mask], end),
                                          Field_Value(rings.texts[(i - 8) & Ring_Mask], end)});
            }
        }
        ++i;
    }
    out.field_count = i;
    if (out.stop == Chunk_Scan::Stop::None && in_blank_run) {
        out.blank_suffix = i - blank_run_start;
        rings = before_blank_run;
    }
    const std::uint64_t kept = i - out.blank_suffix;
    if (kept >= out.tail.size()) {
        for (std::uint64_t k = 0; k < out.tail.size(); ++k) {
            out.tail[k] = Field_Value(rings.texts[(kept - out.tail.size() + k) & Ring_Mask], end);
        }
    }
}

}  // namespace kiravo
