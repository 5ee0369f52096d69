#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "analysis/drive/reading_counts.h"
#include "analysis/input/capture_source.h"
#include "analysis/read/piece_joiner.h"
#include "analysis/read/piece_scan.h"

namespace kiravo {

// Bytes consumed and the capture's size (0 when unknown); may throw to cancel the run.
using Progress_Callback = std::function<void(std::uint64_t consumed, std::uint64_t size)>;

// The streaming driver: runs the grammar over the bytes as they come, in pieces of any size,
// and joins what it reads. From `start`, until the capture ends or, with `stop_at`, until the
// first line start at or after it (for going on where a parallel piece could not).
// Returns the state where it stopped. The result is the same for every read size.
struct Stream_Options {
    std::size_t read_size = std::size_t{256} << 10;
    std::uint64_t progress_interval_bytes = std::uint64_t{4} << 20;
    Reading_Counts* counts = nullptr;  // when given, the reads of the capture are counted in it
};
struct Stream_Stop {
    Grammar_State state;
    bool finished = false;  // the capture's end was reached
};
// Has the buffer of a run with the usual read size ready on this thread, so that the run
// needs no new memory for it later; throws Analysis_Error (Out_Of_Memory) if it cannot be had.
void Prepare_Stream_Buffer(const Capture_Source& source);

Stream_Stop Run_Stream(const Capture_Source& source, const Grammar_Setup& setup,
                       Grammar_State start, Piece_Joiner& joiner,
                       const Progress_Callback& on_progress, const Stream_Options& options,
                       std::uint64_t stop_at = std::numeric_limits<std::uint64_t>::max());

}  // namespace kiravo
