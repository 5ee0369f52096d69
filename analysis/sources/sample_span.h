#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/core/sample.h"
#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Sample k of a block of `kind`, as a number of its raw units.
double Raw_Sample_At(const void* data, Sample_Kind kind, std::size_t k);

// The samples of a binary capture's first channel (the one a run without a channel reads) from
// sample `first` (from 0), at most `max_samples`, as times and values; std::nullopt when the
// capture is text. What a zoomed view of the signal draws. Throws Analysis_Error as the run
// would on the same file.
std::optional<std::vector<Sample>> Read_Binary_Span(const Capture_Source& capture,
                                                    std::uint64_t first, std::int64_t max_samples);

}  // namespace kiravo
