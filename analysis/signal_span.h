#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/core/sample.h"
#include "analysis/core/signal_outline.h"
#include "analysis/input/capture_source.h"
#include "analysis/read/layout.h"

namespace kiravo {

// The records of a regular capture read again, every one, from the first record of an
// outline's bucket on: what a zoomed view of the signal draws where the outline holds only
// each stretch's extremes. At most `max_records`; fewer where the capture ends or a record
// cannot be read (the run has said why). Throws Analysis_Error when the capture cannot be
// opened or is not a regular file.
std::vector<Sample> Read_Signal_Span(const std::string& path, const Layout& layout,
                                     const Signal_Bucket& from, std::int64_t max_records);

// The same for a text capture already open as `source` (named `path` in messages), read
// `read_bytes` at a time.
std::vector<Sample> Read_Text_Records(const Capture_Source& source, const std::string& path,
                                      const Layout& layout, const Signal_Bucket& from,
                                      std::int64_t max_records, std::size_t read_bytes);

}  // namespace kiravo
