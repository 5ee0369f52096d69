#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>
#include <string>

#include "analysis/detect/measure_options.h"

namespace kiravo {

struct Cli_Options;

// kiravo-cli's measurement options (--holdoff, --max-rate, --pulses-per-rev, --histogram, ...):
// their lines in --help and their reading into Measure_Options.
class Measure_Command_Line {
  public:
    void Add_To(QCommandLineParser& parser) const;
    // Reads the options given into `out`, and whether any was; the reason, worded for the
    // user, when one is bad (nothing is read then).
    std::optional<std::string> Read(const QCommandLineParser& parser, Measure_Options& out,
                                    bool& any_given) const;

  private:
    QCommandLineOption holdoff_{
        "holdoff", "Reject a transition less than S after the last accepted one.", "S"};
    QCommandLineOption max_rate_{"max-rate", "Reject a transition whose scaled rate is above R.",
                                 "R"};
    QCommandLineOption min_rate_{"min-rate", "Reject a transition whose scaled rate is below R.",
                                 "R"};
    QCommandLineOption max_step_{
        "max-step",
        "Reject a rate more than PERCENT from the median of the last --step-window rates.",
        "PERCENT"};
    QCommandLineOption step_window_{"step-window", "The accepted rates --max-step looks at (5).",
                                    "N"};
    QCommandLineOption crossing_{
        "crossing",
        "Date a transition by its sample before the step (sample) or where it crosses --level "
        "between two samples (interpolate) (sample).",
        "sample|interpolate"};
    QCommandLineOption level_{"level",
                              "The level --crossing interpolate dates at (the middle of the "
                              "thresholds).",
                              "L"};
    QCommandLineOption pulses_per_rev_{
        "pulses-per-rev", "N pulses a revolution: each rate is over the last N intervals.", "N"};
    QCommandLineOption per_revolution_{"per-revolution",
                                       "With --pulses-per-rev: one rate a revolution."};
    QCommandLineOption teeth_{"teeth",
                              "A toothed wheel of N places: the gap of --missing teeth marks "
                              "each revolution, which gives one rate.",
                              "N"};
    QCommandLineOption missing_{"missing", "The teeth missing from the --teeth wheel.", "M"};
    QCommandLineOption both_edges_{"both-edges",
                                   "Find the other edges too: each period's high and low time "
                                   "and its duty cycle (the rates stay those of the edges asked "
                                   "for)."};
    QCommandLineOption duty_file_{"duty-file",
                                  "With --both-edges: write every period to PATH "
                                  "(start,high,low,duty).",
                                  "PATH"};
    QCommandLineOption gap_{"gap",
                            "Report where the time steps by more than K usual sample intervals, "
                            "or steps back (10; every time is then read too, by its digits).",
                            "K"};
    QCommandLineOption split_at_gaps_{"split-at-gaps",
                                      "A gap ends the interval: no rate is measured across it."};
    QCommandLineOption histogram_{"histogram", "Add a histogram of the rates to the JSON.", "BINS"};
    QCommandLineOption rejected_file_{
        "rejected-file", "Write every rejected transition to PATH (time,reason).", "PATH"};
};

// What the measurement options ask that the rest of the command line rules out; empty when
// nothing.
std::optional<std::string> Measure_Usage_Problem(const Cli_Options& options);

}  // namespace kiravo
