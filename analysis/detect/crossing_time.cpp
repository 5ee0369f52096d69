/*
 * Interpolates linearly between two records: values 1 and 3 at times 10 and 12 meet level 2 at 11.
 */
#include "analysis/detect/crossing_time.h"

namespace kiravo {

double Crossing_Time(const Crossing_Pair& pair, double level) {
    const double rise = pair.after.value - pair.before.value;
    if (rise == 0.0) return pair.before.time;
    const double share = (level - pair.before.value) / rise;
    return pair.before.time + share * (pair.after.time - pair.before.time);
}

}  // namespace kiravo
