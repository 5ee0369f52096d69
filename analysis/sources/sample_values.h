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

// How a source's sample times are made, told once for a loop that dates many samples: the
// general rule asks which applies at every sample.
enum class Sample_Timing { By_Rate, By_Interval, General };

inline Sample_Timing Timing_Of(const Source_Info& info) {
    if (info.rate > 0.0) return Sample_Timing::By_Rate;
    if (info.segment_samples > 0) return Sample_Timing::General;
    return Sample_Timing::By_Interval;
}

// Time_Of_Sample where `Timing` is Timing_Of(info): the same arithmetic, the same doubles.
template <Sample_Timing Timing>
double Time_Of_Sample_By(std::uint64_t index, const Source_Info& info) {
    if constexpr (Timing == Sample_Timing::By_Rate) {
        return Index_Number(index) / info.rate;
    } else if constexpr (Timing == Sample_Timing::By_Interval) {
        const double from_first = Index_Number(index) * info.interval;
        return info.first_time + from_first;
    } else {
        return Time_Of_Sample(index, info);
    }
}

}  // namespace kiravo
