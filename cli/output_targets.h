#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace kiravo {

// The files one call writes (rate files, the chart, the duty file, the file of rejected
// transitions), named before the first capture is read.
struct Output_Targets {
    // The rate file of each capture, in the order of options.files; empty: none.
    std::vector<std::string> rate_files;
    // Why the call may not write them, naming both files (empty when it may): an output that
    // is a capture of the call (by any name or link), another output of the call, a symbolic
    // link, a FIFO, a device, a socket or a folder.
    std::string problem;
};

// Names every output of the call and looks at what stands in each one's place.
Output_Targets Plan_Output_Targets(const Cli_Options& options);

// The rate file's name in the folder of --rate-file-to: the capture's name less its last four
// bytes, then "_out.csv"; standard input's is "stdin_out.csv".
std::string Rate_File_Name_For_Folder(const std::string& file);

}  // namespace kiravo
