#include "analysis/detect/measure_options.h"

#include <cmath>

namespace kiravo {

std::string Measure_Options_Problem(const Measure_Options& options) {
    const auto not_finite = [](const std::optional<double>& value) {
        return value && !std::isfinite(*value);
    };
    if (not_finite(options.holdoff) || (options.holdoff && *options.holdoff < 0.0)) {
        return "--holdoff must be a time of 0 or more (in the capture's unit of time).";
    }
    if (not_finite(options.max_rate) || (options.max_rate && !(*options.max_rate > 0.0))) {
        return "--max-rate must be above 0.";
    }
    if (not_finite(options.min_rate) || (options.min_rate && *options.min_rate < 0.0)) {
        return "--min-rate must be 0 or more.";
    }
    if (options.max_rate && options.min_rate && *options.min_rate >= *options.max_rate) {
        return "--min-rate must be below --max-rate: no rate could pass both.";
    }
    if (not_finite(options.max_step_percent) ||
        (options.max_step_percent && !(*options.max_step_percent > 0.0))) {
        return "--max-step must be a percentage above 0.";
    }
    if (options.step_window < 1) return "--step-window must be 1 or more.";
    if (options.pulses_per_rev && *options.pulses_per_rev < 1) {
        return "--pulses-per-rev must be 1 or more.";
    }
    if (options.per_revolution && !options.pulses_per_rev) {
        return "--per-revolution needs --pulses-per-rev N.";
    }
    if (options.teeth.has_value() != options.missing.has_value()) {
        return "--teeth and --missing go together: a wheel of N places of which M have no "
               "tooth.";
    }
    if (options.teeth) {
        if (*options.teeth < 2) return "--teeth must be 2 or more.";
        if (*options.missing < 1)
            return "--missing must be 1 or more: the gap marks the revolution.";
        if (*options.missing > *options.teeth - 2) {
            return "--missing must leave at least 2 teeth: " + std::to_string(*options.missing) +
                   " missing of " + std::to_string(*options.teeth) + " is too many.";
        }
        if (options.pulses_per_rev) {
            return "--teeth and --pulses-per-rev exclude each other: a wheel's gap marks its "
                   "revolutions.";
        }
    }
    if (options.histogram_bins && *options.histogram_bins < 1) {
        return "--histogram must be 1 or more bins.";
    }
    return {};
}

}  // namespace kiravo
