#pragma once

#include <cstdint>

#include "analysis/detect/time_gaps.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Gives `gaps` the times of samples `from` to `to` (exclusive, from 0) of a source, as records
// from + 1 to `to`, exactly as if each were given by itself: the samples before `from` must have
// been given already. A stretch whose times are made from one start and interval steps forward
// by the interval, within a rounding that the bound below covers, so where no step of that size
// can be a gap it is taken at once; elsewhere (segment starts, a gap factor too close to 1 for
// the rounding) the times are given one by one.
void Give_Sample_Times(Time_Gaps& gaps, const Source_Info& info, std::uint64_t from,
                       std::uint64_t to);

}  // namespace kiravo
