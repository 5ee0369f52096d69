#pragma once

#include <optional>
#include <string>

#include "analysis/detect/transition_detector.h"

namespace kiravo {

// The measurements a run may make beyond one rate per transition. Every member's default keeps
// the plain run: one rate per transition, dated by the sample before its step. Times are in the
// capture's unit, rates are scaled (the multiplier over the interval).
struct Measure_Options {
    // Qualified edges: a transition less than `holdoff` after the last accepted one, or whose
    // rate would be above `max_rate` or below `min_rate`, or would differ from the median of
    // the last `step_window` accepted rates by more than `max_step_percent`, is rejected.
    std::optional<double> holdoff;
    std::optional<double> max_rate;
    std::optional<double> min_rate;
    std::optional<double> max_step_percent;
    int step_window = 5;

    // How a transition is dated: by the sample before its step, or where the signal crosses
    // `level` (by default the middle of the thresholds) between two samples of its window.
    enum class Crossing { Sample, Interpolate };
    Crossing crossing = Crossing::Sample;
    std::optional<double> level;

    // Pulses per revolution: a rate over the last N intervals, at every transition or, with
    // `per_revolution`, once every N.
    std::optional<int> pulses_per_rev;
    bool per_revolution = false;
    // A toothed wheel of `teeth` places of which `missing` carry no tooth: the long gap marks
    // the revolution, each revolution gives one rate.
    std::optional<int> teeth;
    std::optional<int> missing;

    // Both edges: the high and low time of every period and its duty cycle (the rates stay
    // those of the edges asked for); `duty_file` lists them (start,high,low,duty lines).
    bool both_edges = false;
    std::string duty_file;

    // The histogram of the rates, and the file that lists every rejected transition.
    std::optional<int> histogram_bins;
    std::string rejected_file;

    // Whether anything changes which transitions count or what rate they give.
    bool Changes_Rates() const {
        return holdoff || max_rate || min_rate || max_step_percent || pulses_per_rev || teeth ||
               crossing != Crossing::Sample || both_edges;
    }
};

// Why these options cannot run, worded for the user with the option's name; empty when they can.
std::string Measure_Options_Problem(const Measure_Options& options);

// The same for the level against the run's thresholds: it must lie between them, bounds
// included, or no window would cross it.
std::string Level_Problem(const Measure_Options& options, const Thresholds& thresholds);

// Both edges need the lower threshold below the upper: a value could otherwise lie beyond both.
std::string Both_Edges_Problem(const Measure_Options& options, const Thresholds& thresholds);

// The level a run with these options dates its crossings at.
double Crossing_Level(const Measure_Options& options, const Thresholds& thresholds);

}  // namespace kiravo
