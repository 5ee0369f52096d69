#pragma once

#include <array>

#include "analysis/core/sample.h"
#include "analysis/detect/transition_detector.h"

namespace kiravo {

// The five records of a transition's window, position 5 (the sample before the step) first
// and position 1 (the confirmation) last.
struct Transition_Window {
    std::array<Sample, 5> records{};
};

// Where the window's signal first crosses `level` in the transition's direction, linearly
// interpolated between the two records on either side of the crossing. With the level within
// the thresholds such a pair always lies in a transition's window (position 5 is beyond the one
// threshold, position 1 beyond the other); a window without one (a level outside them) is dated
// by position 5, as without interpolation.
double Crossing_Time(const Transition_Window& window, double level, Edge_Polarity polarity);

}  // namespace kiravo
