#include "analysis/detect/measure_options.h"

#include <algorithm>
#include <cmath>
#include "analysis/core/number_text.h"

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
    if (not_finite(options.level)) return "--level must be a number.";
    if (options.level && options.crossing != Measure_Options::Crossing::Interpolate) {
        return "--level is the level of --crossing interpolate, which is not asked for.";
    }
    if (!options.duty_file.empty() && !options.both_edges) {
        return "--duty-file needs --both-edges: the periods' high and low times take both.";
    }
    if (options.histogram_bins && *options.histogram_bins < 1) {
        return "--histogram must be 1 or more bins.";
    }
    return {};
}

std::string Level_Problem(const Measure_Options& options, const Thresholds& thresholds) {
    if (!options.level) return {};
    const double low = std::min(thresholds.lower, thresholds.upper);
    const double high = std::max(thresholds.lower, thresholds.upper);
    if (*options.level >= low && *options.level <= high) return {};
    const auto text = [](double value) {
        char digits[Max_Number_Text];
        return std::string(digits, Write_Number_Text(value, digits));
    };
    return "--level " + text(*options.level) + " lies outside the thresholds " + text(low) +
           " and " + text(high) + ": a transition's window crosses only levels between them.";
}

std::string Both_Edges_Problem(const Measure_Options& options, const Thresholds& thresholds) {
    if (!options.both_edges || thresholds.lower < thresholds.upper) return {};
    return "--both-edges needs the lower threshold below the upper one: a value could otherwise "
           "stand beyond both, and a rising and a falling transition share a window.";
}

double Crossing_Level(const Measure_Options& options, const Thresholds& thresholds) {
    if (options.level) return *options.level;
    return thresholds.lower / 2.0 + thresholds.upper / 2.0;
}

}  // namespace kiravo
