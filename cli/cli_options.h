#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/extract_transitions.h"
#include "analysis/read/layout.h"
#include "analysis/read/layout_options.h"
#include "cli/batch_options.h"

namespace kiravo {

struct Cli_Options {
    Run_Settings settings;
    Run_Options run;
    Layout_Choices layout_choices;  // with --detect they override the guess
    bool detect = false;
    bool json = false;
    std::string rate_file_to;        // empty: beside the capture, when asked with --rate-file
    std::string plot_path;           // empty: no chart
    std::vector<std::string> files;  // as the shell gave them; "-" is stdin
    bool measure_shown = false;      // a measurement option was given: the JSON reports them
    Batch_Options batch;
};

// Whether each file's JSON line is made: printed, judged by --limit or put in the summary. Only
// then are the figures that only the JSON shows worked out.
inline bool Makes_Json(const Cli_Options& options) {
    return options.json || !options.batch.limits.empty() || !options.batch.summary_path.empty();
}

// What the command line asks for. `exit_status` is set when the program ends without reading
// anything: 0 after --help or --version (their text in `output`), 2 for bad usage (the reason in
// `output`).
struct Parsed_Command_Line {
    Cli_Options options;
    std::optional<int> exit_status;
    std::string output;
};

// `arguments` are the program's arguments as bytes, the program's name first. File names pass
// through byte for byte, whatever their encoding.
Parsed_Command_Line Parse_Command_Line(const std::vector<std::string>& arguments);

inline constexpr const char* Stdin_Name = "-";

}  // namespace kiravo
