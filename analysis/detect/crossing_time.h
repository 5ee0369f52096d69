#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "analysis/core/sample.h"
#include "analysis/detect/transition_detector.h"

namespace kiravo {

// Interpolated dating. A transition's window holds five records, position 5 (the sample
// before the step) first and position 1 (the confirmation) last. The transition crosses the
// level between the first two successive records of its window that lie on either side of it
// in the transition's direction (the later one may lie on the level); it is dated linearly
// between them. With the level within the thresholds such a pair is always there (position 5
// lies beyond the one threshold, position 1 beyond the other).

// The two records around the crossing.
struct Crossing_Pair {
    Sample before;
    Sample after;
};

// The first k from 0 to 3 where the records k and k + 1 from position 5 cross `level`, or -1;
// `value_at(k)` gives record k's value and is asked for each only once, in increasing order,
// up to the crossing, so a reader may convert them as they are asked for.
template <class Value_At>
int First_Crossing(Value_At&& value_at, double level, Edge_Polarity polarity) {
    double before = value_at(0);
    for (int k = 0; k < 4; ++k) {
        const double after = value_at(k + 1);
        const bool crosses = polarity == Edge_Polarity::Rising ? before < level && after >= level
                                                               : before > level && after <= level;
        if (crosses) return k;
        before = after;
    }
    return -1;
}

// The same search over the five values of a window in hand (position 5 first), made without a
// branch on them: where a transition's crossing falls is anyone's guess, which a loop that
// stops there pays for in a mispredicted branch. With the direction known when compiled, only
// its own comparisons are made.
template <Edge_Polarity Polarity>
int First_Crossing_Of(const std::array<double, 5>& values, double level) {
    unsigned crossings = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double before = values[k];
        const double after = values[k + 1];
        const bool crosses = Polarity == Edge_Polarity::Rising
                                 ? static_cast<bool>(static_cast<unsigned>(before < level) &
                                                     static_cast<unsigned>(after >= level))
                                 : static_cast<bool>(static_cast<unsigned>(before > level) &
                                                     static_cast<unsigned>(after <= level));
        crossings |= static_cast<unsigned>(crosses) << k;
    }
    return crossings == 0 ? -1 : std::countr_zero(crossings);
}

inline int First_Crossing_Of(const std::array<double, 5>& values, double level,
                             Edge_Polarity polarity) {
    return polarity == Edge_Polarity::Rising
               ? First_Crossing_Of<Edge_Polarity::Rising>(values, level)
               : First_Crossing_Of<Edge_Polarity::Falling>(values, level);
}

// The time where the line between the pair meets `level`; a pair without a step (no crossing
// found: both records position 5) dates by its first record.
// Inline: the run dates every transition by it.
inline double Crossing_Time(const Crossing_Pair& pair, double level) {
    const double rise = pair.after.value - pair.before.value;
    if (rise == 0.0) return pair.before.time;
    const double share = (level - pair.before.value) / rise;
    return pair.before.time + share * (pair.after.time - pair.before.time);
}

// Whether two pairs hold the same records: windows that overlap on a noisy edge can find one
// crossing twice, which is one edge, not two at the same time.
inline bool Same_Crossing(const Crossing_Pair& a, const Crossing_Pair& b) {
    return a.before.time == b.before.time && a.before.value == b.before.value &&
           a.after.time == b.after.time && a.after.value == b.after.value;
}

// A transition dated at its crossing where its samples were read: the time, and whether its
// pair is the one the last transition of its direction was dated by.
struct Crossing_Date {
    double time = 0.0;
    bool repeats = false;
};

}  // namespace kiravo
