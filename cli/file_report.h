#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/read/layout.h"
#include "analysis/run_host.h"
#include "analysis/run_statistics.h"
#include "cli/cli_options.h"

namespace kiravo {

// What kiravo-cli says about one file: what was read (up to the fault, when there is one).
struct File_Report {
    std::string file;                     // as given on the command line
    std::optional<std::int64_t> records;  // unknown when the run failed before it counted any
    std::int64_t transitions = 0;
    Rate_Statistics rates;
    Layout layout;
    bool layout_detected = false;
    bool detection_sure = false;
    std::string detection_reason;
    std::optional<std::string> error;
    std::vector<double> scaled_rates;  // kept only for a chart (--plot)
};

// Runs the analysis over one file with the options; never throws. A listener hears the run's
// calls as they come (see Cli_Host).
File_Report Analyse_File(const std::string& file, const Cli_Options& options,
                         Run_Host* listener = nullptr);

// The report as one line of JSON, without the line end.
std::string Json_Line(const File_Report& report);

// The report as one line for a person: name, records, transitions, rate min/median/max.
std::string Plain_Line(const File_Report& report);

}  // namespace kiravo
