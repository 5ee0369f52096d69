#pragma once

#include <string>

#include "analysis/detect/transition_detector.h"

namespace kiravo {

// What a run takes from the window, as the user typed it. The texts are converted by the run,
// which reports a text that is not a number.
struct Run_Settings {
    std::string upper_threshold = "4";
    std::string lower_threshold = "1";
    Edge_Polarity polarity = Edge_Polarity::Rising;
    std::string multiplier = "30";
    bool rate_file = false;  // "Generate *_out.csv"
};

}  // namespace kiravo
