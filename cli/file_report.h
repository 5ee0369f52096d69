#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/read/layout.h"
#include "analysis/run_host.h"
#include "analysis/run_statistics.h"
#include "cli/cli_options.h"
#include "cli/measure_json.h"

namespace kiravo {

// What kiravo-cli says about one file: what was read (up to the fault, when there is one).
struct File_Report {
    std::string file;          // as given on the command line
    std::int64_t records = 0;  // read before the fault, when there is one
    std::int64_t transitions = 0;
    Rate_Statistics rates;
    Layout layout;
    bool layout_detected = false;  // guessed, by --detect or for a file plainly not a capture
    bool detection_sure = false;
    std::string detection_reason;
    std::optional<std::string> error;
    std::optional<Capture_Kind> kind;  // unknown when the run failed before it knew
    std::vector<double> scaled_rates;  // kept only for a chart (--plot)
    Measure_Figures measure;
};

// Runs the analysis over one file with the options; never throws. A listener hears the run's
// calls as they come (see Cli_Host). `rate_file_path`, when given, is where the file's rate
// file goes, as the call planned it (else the options say). Without `json_figures` the figures
// that only the JSON line shows are left unworked (for a caller that makes no JSON line).
File_Report Analyse_File(const std::string& file, const Cli_Options& options,
                         Run_Host* listener = nullptr, const std::string* rate_file_path = nullptr,
                         bool json_figures = true);

// The report as one line of JSON, without the line end.
std::string Json_Line(const File_Report& report);

// The report as one line for a person: name, records, transitions, rate min/median/max.
std::string Plain_Line(const File_Report& report);

}  // namespace kiravo
