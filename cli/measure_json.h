#pragma once

#include <optional>
#include <span>
#include <string>

#include "analysis/detect/measure_options.h"
#include "analysis/measurement.h"
#include "analysis/run_statistics.h"

namespace kiravo {

// What kiravo-cli reports of the measurements of one file. Shown only when a measurement
// option was given, so that a plain run's JSON stays as it was.
struct Measure_Figures {
    bool shown = false;
    Measure_Options options;
    Measure_Report found;  // filled by the run
    Rate_Percentiles percentiles;
    std::optional<Rate_Histogram> histogram;
};

// The figures worked out from the run's scaled rates, once the run has ended.
void Complete_Measure_Figures(Measure_Figures& figures, std::span<const double> scaled_rates);

// "p1", "p5", "p95" and "p99", each after a comma, for the "rates" object; nothing when not
// shown.
void Append_Rate_Percentiles(std::string& out, const Measure_Figures& figures);

// The objects "jitter", "rejected", "wheel", "duty", "histogram" and "measure", each after a
// comma;
// nothing when not shown. A figure that does not apply is null.
void Append_Measure_Objects(std::string& out, const Measure_Figures& figures);

}  // namespace kiravo
