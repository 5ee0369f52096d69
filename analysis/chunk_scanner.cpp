#include "analysis/chunk_scanner.h"

#include <string_view>

#include "analysis/number_text.h"
#include "analysis/plain_number.h"

namespace kiravo {

namespace {

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::uint64_t Ring_Mask = 15;

}  // namespace

// The scan for one polarity: the test at every field is then free of the polarity's branch.
template <Edge_Polarity Polarity>
void Scan_For(const char* begin, const char* end, std::uint64_t file_offset,
              const Thresholds& thresholds, Chunk_Scan& out) {
    out = Chunk_Scan{};
    std::array<double, Ring_Mask + 1> ring{};  // the last fields' values, by index & Ring_Mask
    std::array<double, Ring_Mask + 1> before_blank_run{};
    std::uint64_t blank_run_start = 0;
    bool in_blank_run = false;
    std::uint64_t i = 0;
    const char* p = begin;
    while (p < end) {
        double value = 0.0;
        bool blank = false;
        double numerator = 0.0;
        double scale = 1.0;
        const char* delimiter = Parse_Plain_Number(p, numerator, scale);
        if (delimiter != nullptr && delimiter < end) {
            value = numerator / scale;
            p = delimiter + 1;
            // A CR takes the LF after it (a chunk never ends between the two).
            if (*delimiter == '\r' && *p == '\n') ++p;
        } else {
            const char* field = p;
            while (p < end && Is_Blank(*p)) ++p;
            if (p == end) break;  // blanks at the very end of the file: no field
            const char c = *p;
            if (c == ',') {
                ++p;
            } else if (c == '\n' || c == '\r') {
                blank = true;
                ++p;
                if (c == '\r' && p < end && *p == '\n') ++p;
            } else if (c == '"') {
                out.stop = Chunk_Scan::Stop::Quote;
                out.stop_offset = file_offset + static_cast<std::uint64_t>(field - begin);
                break;
            } else {
                const char* text_end = p;
                while (text_end < end && *text_end != ',' && *text_end != '\r' &&
                       *text_end != '\n') {
                    ++text_end;
                }
                const char* last = text_end;
                while (last > p && Is_Blank(last[-1])) --last;
                const std::string_view text(p, static_cast<std::size_t>(last - p));
                const Number_Reading reading = Read_Decimal(text);
                if (reading.status == Number_Reading::Status::Out_Of_Range) {
                    out.stop = Chunk_Scan::Stop::Out_Of_Range;
                    out.stop_offset = file_offset + static_cast<std::uint64_t>(p - begin);
                    out.stop_text = std::string(text);
                    break;
                }
                value = reading.value;
                p = text_end;
                if (p < end) {
                    const char d = *p++;
                    if (d == '\r' && p < end && *p == '\n') ++p;
                }
            }
        }
        if (blank) {
            if (!in_blank_run) {
                in_blank_run = true;
                blank_run_start = i;
                before_blank_run = ring;
            }
        } else {
            in_blank_run = false;
        }
        ring[i & Ring_Mask] = value;
        if (i < out.head.size()) out.head[i] = value;
        // The window that ends at field i: position 1 is field i, position 4 field i-6,
        // position 5 field i-8 (its time field i-9).
        if (i >= 9 && Transition_Detector::Completes_Transition(ring[(i - 8) & Ring_Mask],
                                                                ring[(i - 6) & Ring_Mask], value,
                                                                thresholds, Polarity)) {
            out.candidates.push_back({i, ring[(i - 9) & Ring_Mask], ring[(i - 8) & Ring_Mask]});
        }
        ++i;
    }
    out.field_count = i;
    if (out.stop == Chunk_Scan::Stop::None && in_blank_run) {
        out.blank_suffix = i - blank_run_start;
        ring = before_blank_run;
    }
    const std::uint64_t kept = i - out.blank_suffix;
    if (kept >= out.tail.size()) {
        for (std::uint64_t k = 0; k < out.tail.size(); ++k) {
            out.tail[k] = ring[(kept - out.tail.size() + k) & Ring_Mask];
        }
    }
}

void Scan_Chunk(const char* begin, const char* end, std::uint64_t file_offset,
                const Thresholds& thresholds, Edge_Polarity polarity, Chunk_Scan& out) {
    if (polarity == Edge_Polarity::Rising) {
        Scan_For<Edge_Polarity::Rising>(begin, end, file_offset, thresholds, out);
    } else {
        Scan_For<Edge_Polarity::Falling>(begin, end, file_offset, thresholds, out);
    }
}

}  // namespace kiravo
