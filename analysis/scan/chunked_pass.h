#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/core/sample.h"
#include "analysis/detect/transition_detector.h"

namespace kiravo {

// The record pass of a run over a capture split into chunks at line ends: each chunk is read
// and scanned on its own (on worker threads when there are several), and the results are put
// together in file order, so the transitions, the record count and the first error are exactly
// those of one Capture_Reader reading the whole file. Where the fast scan cannot go on (a quoted
// field, a line longer than the read-ahead), the pass hands the rest of the file to a
// Capture_Reader. Memory stays at a few chunks per thread, whatever the file's size.
class Chunked_Pass {
  public:
    struct Options {
        unsigned threads = 1;
        std::size_t chunk_bytes = std::size_t{256} << 10;
        std::size_t read_ahead_bytes = std::size_t{64} << 10;  // how far a line may run on
        std::uint64_t progress_interval_bytes = std::uint64_t{4} << 20;
    };
    struct Result {
        std::int64_t records = 0;
        std::uint64_t bytes = 0;
    };
    using Transition_Callback = std::function<void(const Sample& dated_by)>;
    // As Capture_Reader's: consumed bytes and the file's size; may throw to cancel.
    using Progress_Callback = std::function<void(std::uint64_t consumed, std::uint64_t size)>;

    Chunked_Pass(std::string path, Thresholds thresholds, Edge_Polarity polarity, Options options);

    // Reads the records of the open file `capture_fd` (now the pass's), `capture_size` bytes
    // long when it was opened, from `first_field_offset` (just after the header) to the end,
    // calling `on_transition` for every transition in file order. Throws Analysis_Error as the
    // reader would, after every transition before the failing record has been reported.
    Result Run(int capture_fd, std::uint64_t capture_size, std::uint64_t first_field_offset,
               const Transition_Callback& on_transition, const Progress_Callback& on_progress);

  private:
    std::string path_;
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    Options options_;
};

}  // namespace kiravo
