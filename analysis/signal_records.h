#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/core/sample.h"
#include "analysis/core/signal_outline.h"
#include "analysis/read/layout.h"

namespace kiravo {

class Capture_Source;
class Sample_Source;

// A regular capture kept open to read its records again, span after span: what the signal view
// draws where the outline holds only each stretch's extremes (a zoomed view, and the pixel
// columns whose bounds fall inside a stretch). Reads the channel a run read. Throws
// Analysis_Error when the capture cannot be opened, is not a regular file, or (a binary
// capture) its header cannot be read; Read gives fewer records where the capture ends or a
// record cannot be read (the run has said why).
class Signal_Records {
  public:
    // `channel`: of a binary capture, from 1 (0: the first); a text capture is read by `layout`.
    Signal_Records(const std::string& path, const Layout& layout, int channel);
    ~Signal_Records();
    Signal_Records(const Signal_Records&) = delete;
    Signal_Records& operator=(const Signal_Records&) = delete;

    // At most `max_records` records from the first record of `from` on. `end_offset`, where
    // known (the next stretch's first offset), bounds the bytes a text capture is read to.
    std::vector<Sample> Read(const Signal_Bucket& from, std::int64_t max_records,
                             std::uint64_t end_offset = 0);

  private:
    std::vector<Sample> Read_Text(const Signal_Bucket& from, std::int64_t max_records,
                                  std::uint64_t end_offset);
    std::vector<Sample> Read_Binary(std::uint64_t first, std::int64_t max_records);

    std::string path_;
    Layout layout_;
    int channel_;
    std::unique_ptr<Capture_Source> capture_;
    std::unique_ptr<Sample_Source> source_;  // a binary capture's, reading capture_
    std::vector<std::int64_t> buffer_;
    std::vector<char> scratch_;
};

}  // namespace kiravo
