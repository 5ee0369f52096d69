#pragma once

#include <cstdint>

#include "analysis/sources/sample_source.h"

namespace kiravo {

// Sample_Value and Sample_Time for the loops of this room, where a call per transition cost
// more than its arithmetic. Only this room includes it: it is built with -ffp-contract=off, so
// that a product and a sum are never fused into one rounding, which the raw bounds of the
// thresholds were not worked out for.
inline double Value_Of_Raw(double raw, const Source_Info& info) {
    const double scaled = raw * info.scale;
    return scaled + info.offset;
}

// An index as a double through a signed integer, the same number where the index is below
// 2^63 (every one a file can hold): one instruction where the unsigned conversion takes several.
inline double Index_Number(std::uint64_t index) {
    constexpr std::uint64_t Signed_Indexes = std::uint64_t{1} << 63;
    return index < Signed_Indexes ? static_cast<double>(static_cast<std::int64_t>(index))
                                  : static_cast<double>(index);
}

inline double Time_Of_Sample(std::uint64_t index, const Source_Info& info) {
    if (info.rate > 0.0) return Index_Number(index) / info.rate;
    if (info.segment_samples > 0) {
        const std::uint64_t segment = index / info.segment_samples;
        const double within = Index_Number(index % info.segment_samples) * info.interval;
        if (segment < info.segment_starts.size()) return info.segment_starts[segment] + within;
    }
    const double from_first = Index_Number(index) * info.interval;
    return info.first_time + from_first;
}

}  // namespace kiravo
