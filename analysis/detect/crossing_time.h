#pragma once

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

// The time where the line between the pair meets `level`; a pair without a step (no crossing
// found: both records position 5) dates by its first record.
double Crossing_Time(const Crossing_Pair& pair, double level);

}  // namespace kiravo
