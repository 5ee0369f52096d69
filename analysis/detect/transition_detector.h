#pragma once

#include <cstdint>

#include "analysis/core/sample.h"

namespace kiravo {

enum class Edge_Polarity { Rising, Falling };

struct Thresholds {
    double upper = 4.0;
    double lower = 1.0;
};

// The transition rule. The window holds the five newest records (position 1 newest, 5
// oldest). A rising transition is a step from below the lower threshold (position 5) to above
// it (position 4), confirmed three records later by a value above the upper threshold
// (position 1); falling is the mirror image. A transition is dated by the time of position 5.
// All comparisons are strict. The window itself is kept by the reading, which joins it across
// the pieces of a capture; it holds five records of the capture before any test is made.
class Transition_Detector {
  public:
    // The test itself, on the values at positions 5, 4 and 1. All three comparisons are made.
    static bool Completes_Transition(double before, double stepped, double newest,
                                     const Thresholds& thresholds, Edge_Polarity polarity) {
        if (polarity == Edge_Polarity::Rising) {
            return (before < thresholds.lower) & (stepped > thresholds.lower) &
                   (newest > thresholds.upper);
        }
        return (before > thresholds.upper) & (stepped < thresholds.upper) &
               (newest < thresholds.lower);
    }
};

}  // namespace kiravo
