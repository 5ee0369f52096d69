#pragma once

#include <cstdint>
#include <vector>

#include "analysis/detect/value_conditions.h"
#include "analysis/scan/chunk_scanner.h"
#include "analysis/scan/field_rings.h"

namespace kiravo {

// Whether this processor can read plain lines the fast way (AVX2 and BMI2).
bool Has_Plain_Line_Reading();

// Reads lines of exactly two plain fields from `p`, the start of field `field` (at least 10
// into the chunk), for as long as they come, as the general reading would: updates `rings`,
// adds the candidates it finds and advances `field`. `time_first` says whether field `field`
// is a time. Returns where it stopped: the first line it does not take. [p, end) ends at a
// line start or at the end of the file; Scan_Padding bytes after `end` must be readable.
// Only where Has_Plain_Line_Reading().
const char* Read_Plain_Lines(const char* p, const char* end, std::uint64_t& field, bool time_first,
                             const Value_Conditions& conditions, Field_Rings& rings,
                             std::vector<Chunk_Candidate>& candidates);

}  // namespace kiravo
