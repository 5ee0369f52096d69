#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/detect/value_conditions.h"

namespace kiravo {

// A place where a transition completes: field `field` (local index) is a value field, as the
// chunk's first field parity says.
struct Chunk_Candidate {
    std::uint64_t field = 0;
    double time = 0.0;   // the time of the window's position 5
    double value = 0.0;  // and its value
};

// What one chunk of a capture's records holds, found knowing only whether its first field is a
// time or a value field.
struct Chunk_Scan {
    enum class Stop {
        None,
        Quote,         // a quoted field: the general reader takes over from stop_offset
        Out_Of_Range,  // the field at stop_offset is a number beyond the 64-bit range
        Long_Line,     // no line end near the chunk's edge: the general reader takes over
    };

    // The parity, in the whole capture, of the chunk's first field's index (0: a time field).
    // The candidates hold for that parity only; with the other, the chunk must be scanned again.
    unsigned first_field_parity = 0;
    std::uint64_t field_count = 0;   // all fields, or those before the stop
    std::uint64_t blank_suffix = 0;  // of them, the blank lines at the end (none after a stop)
    std::array<double, 9> head{};    // values of the first fields
    std::array<double, 10> tail{};   // values of the 10 fields before the blank suffix
    // Value fields from index 9 on where the window ending there holds a transition; the window
    // then lies wholly inside the chunk.
    std::vector<Chunk_Candidate> candidates;
    Stop stop = Stop::None;
    std::uint64_t stop_offset = 0;  // file offset of the field where the scan stopped
    std::string stop_text;          // that field's text, for the error message
};

// How the records are taken apart. Both give the same scan; the general method is there to
// check the fast one, and is the only one on processors without AVX2.
enum class Scan_Method { Fastest, General };

// Reads the fields of [begin, end), which starts where a field starts and ends at a line start
// or at the end of the file, exactly as Capture_Reader reads them. `file_offset` is where
// `begin` lies in the file. At least Scan_Padding bytes after `end` must be readable.
// (The line reading looks at 32 bytes from a line's start and 32 from where its value starts.)
inline constexpr std::size_t Scan_Padding = 64;
void Scan_Chunk(const char* begin, const char* end, std::uint64_t file_offset,
                const Value_Conditions& conditions, unsigned first_field_parity, Chunk_Scan& out,
                Scan_Method method = Scan_Method::Fastest);

}  // namespace kiravo
