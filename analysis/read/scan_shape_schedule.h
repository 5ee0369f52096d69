#pragma once

// The scheduling of the line shapes: when a new shape is measured (and when shapes pause,
// their lines left to the loop over lines without a shape), and where a run of shaped lines
// may start and read to. Included by piece_scan.cpp alone, after the scanner's class, whose
// members these are.

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
namespace kiravo {
namespace {

// Whether to measure a new shape, `shaped_lines` lines having been read from shapes: not
// while shapes serve only a line or two each; then shapes pause, the longer the longer that
// goes on.
inline bool Scanner::May_Measure_Shape(std::uint64_t shaped_lines) {
    // Until every slot holds a shape, a new one takes no other's place.
    if (shapes_measured_ < Shape_Slots) return true;
    const std::uint64_t served = shaped_lines - shaped_lines_at_measure_;
    if (served < Lines_Per_Shape) {
        measure_pause_ = std::min<unsigned>(2 * measure_pause_ + 1, 1024);
        measure_pause_left_ = measure_pause_;
        return false;
    }
    if (served > 16 * Lines_Per_Shape) measure_pause_ = 0;
    return true;
}

// Where a run of shaped lines may read to: lines that start before the stop offset and
// leave Fast_Room bytes.
inline const char* Scanner::Shaped_Lines_Limit() const {
    const auto length = static_cast<std::uint64_t>(end_ - base_);
    std::uint64_t limit = length >= Fast_Room ? length - Fast_Room + 1 : 0;
    if (stop_at_ > state_.offset) {
        limit = std::min(limit, stop_at_ - state_.offset);
    } else {
        limit = 0;
    }
    return base_ + limit;
}

// Whether a run of shaped lines may start at `p`: past the piece's head, and far enough
// into the piece that the words of a value never reach before it.
inline bool Scanner::May_Read_Shaped_Lines(const char* p) const {
    return !setup_.gather_outline && out_.fields >= Piece_Result::Edge_Fields && p - base_ >= 16;
}

}  // namespace
}  // namespace kiravo
#endif
