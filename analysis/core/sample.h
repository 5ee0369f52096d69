#pragma once

namespace kiravo {

// One record of a capture file: its time (in the file's own unit) and its sampled value.
struct Sample {
    double time = 0.0;
    double value = 0.0;
};

// A record whose time is kept as the quotient it came from, time_numerator / time_scale, and
// divided out only when a transition needs it. The quotient is the correctly rounded time
// (the scale is 1 or an exact power of ten), so nothing is lost by waiting.
struct Raw_Sample {
    double time_numerator = 0.0;
    double time_scale = 1.0;
    double value = 0.0;

    double Time() const { return time_numerator / time_scale; }
};

}  // namespace kiravo
