/*
 * Checks a run's options before use and picks the level for dating crossings. The checks come in
 * two steps: one looks at the options alone, the others hold them against the thresholds. Each
 * returns the message of the first problem it meets, or an empty string, so a user with several
 * mistakes sees one at a time. The order matters, because later conditions build on what earlier
 * ones have ruled out.
 */
#include "analysis/detect/measure_options.h"

#include <algorithm>
#include <cmath>

#include "analysis/core/message_catalogue.h"

namespace kiravo {

namespace {

std::string Problem(Failure_Cause cause) {
    return Message_Of({.cause = cause});
}

}  // namespace

std::string Measure_Options_Problem(const Measure_Options& options) {
    // An option left out passes. NaN has to be caught here, since a comparison such as NaN < 0.0
    // is false and would let it through.
    const auto not_finite = [](const std::optional<double>& value) {
        return value && !std::isfinite(*value);
    };
    if (not_finite(options.holdoff) || (options.holdoff && *options.holdoff < 0.0)) {
        return Problem(Failure_Cause::Holdoff_Below_Zero);
    }
    if (not_finite(options.max_rate) || (options.max_rate && !(*options.max_rate > 0.0))) {
        return Problem(Failure_Cause::Max_Rate_Not_Above_Zero);
    }
    if (not_finite(options.min_rate) || (options.min_rate && *options.min_rate < 0.0)) {
        return Problem(Failure_Cause::Min_Rate_Below_Zero);
    }
    // Both limits are finite by now; equal ones are refused too.
    if (options.max_rate && options.min_rate && *options.min_rate >= *options.max_rate) {
        return Problem(Failure_Cause::Min_Rate_Not_Below_Max);
    }
    if (not_finite(options.max_step_percent) ||
        (options.max_step_percent && !(*options.max_step_percent > 0.0))) {
        return Problem(Failure_Cause::Max_Step_Not_Above_Zero);
    }
    if (options.step_window < 1) return Problem(Failure_Cause::Step_Window_Below_One);
    if (options.pulses_per_rev && *options.pulses_per_rev < 1) {
        return Problem(Failure_Cause::Pulses_Per_Rev_Below_One);
    }
    if (options.per_revolution && !options.pulses_per_rev) {
        return Problem(Failure_Cause::Per_Revolution_Without_Pulses);
    }
    // Both or neither: the block below reads missing once teeth is set.
    if (options.teeth.has_value() != options.missing.has_value()) {
        return Problem(Failure_Cause::Teeth_Without_Missing);
    }
    if (options.teeth) {
        if (*options.teeth < 2) return Problem(Failure_Cause::Teeth_Below_Two);
        if (*options.missing < 1) return Problem(Failure_Cause::Missing_Below_One);
        // At least two teeth must remain: 36 places allow up to 34 missing. With one missing as
        // the minimum, a wheel needs three places or more.
        if (*options.missing > *options.teeth - 2) {
            return Message_Of({.cause = Failure_Cause::Missing_Too_Many,
                               .figures = Figures_Of(*options.missing, *options.teeth)});
        }
        if (options.pulses_per_rev) {
            return Problem(Failure_Cause::Teeth_And_Pulses);
        }
    }
    if (not_finite(options.level)) return Problem(Failure_Cause::Level_Not_A_Number);
    if (options.level && options.crossing != Measure_Options::Crossing::Interpolate) {
        return Problem(Failure_Cause::Level_Without_Interpolate);
    }
    if (not_finite(options.gap_factor) || (options.gap_factor && !(*options.gap_factor >= 1.0))) {
        return Problem(Failure_Cause::Gap_Below_One);
    }
    if (!options.duty_file.empty() && !options.both_edges) {
        return Problem(Failure_Cause::Duty_File_Without_Both_Edges);
    }
    if (options.histogram_bins && *options.histogram_bins < 1) {
        return Problem(Failure_Cause::Histogram_Below_One);
    }
    return {};
}

std::string Level_Problem(const Measure_Options& options, const Thresholds& thresholds) {
    if (!options.level) return {};
    // The thresholds may come in either order, so they are sorted before the level is compared.
    const double low = std::min(thresholds.lower, thresholds.upper);
    const double high = std::max(thresholds.lower, thresholds.upper);
    if (*options.level >= low && *options.level <= high) return {};
    return Message_Of(
        {.cause = Failure_Cause::Level_Outside_Thresholds, .values = {*options.level, low, high}});
}

std::string Both_Edges_Problem(const Measure_Options& options, const Thresholds& thresholds) {
    // Equal thresholds are refused as well.
    if (!options.both_edges || thresholds.lower < thresholds.upper) return {};
    return Problem(Failure_Cause::Both_Edges_Upside_Down);
}

double Crossing_Level(const Measure_Options& options, const Thresholds& thresholds) {
    if (options.level) return *options.level;
    // Halving before adding keeps the sum of two very large thresholds from overflowing; 1 and 3
    // give 0.5 + 1.5 = 2.
    return thresholds.lower / 2.0 + thresholds.upper / 2.0;
}

}  // namespace kiravo
