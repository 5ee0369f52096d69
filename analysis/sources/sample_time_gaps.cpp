#include "analysis/sources/sample_time_gaps.h"

#include <algorithm>
#include <cmath>

namespace kiravo {

namespace {

// Samples a stretch takes at most: one bound per stretch is cheap beside its samples.
constexpr std::uint64_t Stretch = 4096;
// Indexes up to 2^53 are exact as doubles, so the times' rounding is that of the operations.
constexpr std::uint64_t Exact_Indexes = std::uint64_t{1} << 53;
// Far more than the few roundings of a time and of a step between two (each at most half a
// unit in the last place, 2^-53 of the magnitude): the bound never falls short of a step.
constexpr double Rounding = 1e-14;

// A stretch of samples whose times are made by one rule (Sample_Time), up to sample `end` - 1,
// and the most that one step between two of them can be.
struct Time_Stretch {
    std::uint64_t end = 0;
    double largest_step = NAN;  // NaN: no bound, the times go one by one
};

Time_Stretch Stretch_At(const Source_Info& info, std::uint64_t index, std::uint64_t to) {
    Time_Stretch stretch;
    stretch.end = std::min(to, index + Stretch);
    double step = 0.0;
    double magnitude = 0.0;
    if (info.rate > 0.0) {
        // index / rate: the quotient grows with the index, by 1 / rate a sample.
        step = 1.0 / info.rate;
        magnitude = static_cast<double>(stretch.end) / info.rate;
    } else {
        double base = info.first_time;
        std::uint64_t within_end = stretch.end;
        if (info.segment_samples > 0) {
            const std::uint64_t segment = index / info.segment_samples;
            if (segment < info.segment_starts.size()) {
                // A stretch keeps to its segment: the next one starts from its own trigger.
                const std::uint64_t segment_end = (segment + 1) * info.segment_samples;
                stretch.end = std::min(stretch.end, segment_end);
                base = info.segment_starts[segment];
                within_end = stretch.end - segment * info.segment_samples;
            }
        }
        // base + within * interval: both roundings keep the order when the interval is not
        // negative, so no step goes back.
        if (!(info.interval >= 0.0)) return stretch;
        step = info.interval;
        magnitude = std::fabs(base) + static_cast<double>(within_end) * info.interval;
    }
    if (stretch.end > Exact_Indexes) return stretch;
    const double bound = step + (step + magnitude) * Rounding;
    if (std::isfinite(bound)) stretch.largest_step = bound;
    return stretch;
}

}  // namespace

void Give_Sample_Times(Time_Gaps& gaps, const Source_Info& info, std::uint64_t from,
                       std::uint64_t to) {
    std::uint64_t index = from;
    while (index < to) {
        const Time_Stretch stretch = Stretch_At(info, index, to);
        // The stretch's first time is judged against the one before it (another segment's, it
        // may be), the rest at once when their bound allows.
        gaps.Time(Sample_Time(index, info), static_cast<std::int64_t>(index + 1));
        const std::uint64_t rest = stretch.end - index - 1;
        if (rest > 0 && !std::isnan(stretch.largest_step) &&
            gaps.Take_Steady(stretch.largest_step, Sample_Time(stretch.end - 1, info),
                             static_cast<std::int64_t>(rest))) {
            index = stretch.end;
            continue;
        }
        for (++index; index < stretch.end; ++index) {
            gaps.Time(Sample_Time(index, info), static_cast<std::int64_t>(index + 1));
        }
    }
}

}  // namespace kiravo
