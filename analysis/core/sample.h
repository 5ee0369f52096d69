#pragma once

namespace kiravo {

// One record of a capture file: its time (in the file's own unit) and its sampled value.
struct Sample {
    double time = 0.0;
    double value = 0.0;
};

}  // namespace kiravo
