#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/drive/stream_driver.h"
#include "analysis/read/piece_joiner.h"

namespace kiravo {

struct Parallel_Options {
    unsigned threads = 1;
    std::size_t piece_bytes = std::size_t{256} << 10;
    std::size_t read_ahead_bytes = std::size_t{4} << 10;  // how far a piece reads past its end
    std::uint64_t progress_interval_bytes = std::uint64_t{4} << 20;
    // What the streaming driver asks of the system per read, where it reads on for a piece.
    std::size_t stream_read_bytes = std::size_t{256} << 10;
    Reading_Counts* counts = nullptr;  // when given, what the reading did is added to it
};

// The parallel driver: a regular file split at line ends into pieces, each read by the grammar
// on a worker thread from the state it most likely starts in (a line start outside quotes, the
// record field parity of the piece before), and joined in file order. A piece whose start state
// turns out otherwise, or that cannot finish its last line, is read again by the streaming
// driver from the state known at that point: never a guess. The header is always read by the
// streaming driver. Threads that cannot be started mean fewer threads, down to the caller's.
// Memory stays at a few pieces per thread, whatever the file's size.
void Run_Parallel(const Capture_Source& source, const Grammar_Setup& setup, Piece_Joiner& joiner,
                  const Progress_Callback& on_progress, const Parallel_Options& options);

}  // namespace kiravo
