#include "analysis/sources/sample_source.h"

namespace kiravo {

std::size_t Sample_Bytes(Sample_Kind kind) {
    switch (kind) {
        case Sample_Kind::Int8:
            return 1;
        case Sample_Kind::Int16:
            return 2;
        case Sample_Kind::Int32:
        case Sample_Kind::Float32:
            return 4;
        case Sample_Kind::Float64:
            return 8;
    }
    return 1;
}

// This room is built with -ffp-contract=off: a product and a sum fused into one rounding would
// give values that the raw bounds of the thresholds were not worked out for.
double Sample_Value(double raw, const Source_Info& info) {
    const double scaled = raw * info.scale;
    return scaled + info.offset;
}

double Sample_Time(std::uint64_t index, const Source_Info& info) {
    if (info.rate > 0.0) return static_cast<double>(index) / info.rate;
    if (info.segment_samples > 0) {
        const std::uint64_t segment = index / info.segment_samples;
        const double within = static_cast<double>(index % info.segment_samples) * info.interval;
        if (segment < info.segment_starts.size()) return info.segment_starts[segment] + within;
    }
    const double from_first = static_cast<double>(index) * info.interval;
    return info.first_time + from_first;
}

}  // namespace kiravo
