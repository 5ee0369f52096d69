#pragma once

#include <QList>
#include <optional>
#include <string>
#include <vector>

#include "cli/limits.h"

class QCommandLineOption;
class QCommandLineParser;

namespace kiravo {

struct Cli_Options;

// What kiravo-cli does with a batch beyond reading each file: the recipe it ran, the lists it
// writes, the limits each file is judged by.
struct Batch_Options {
    std::string recipe;        // the path of --recipe; empty: none
    std::string summary_path;  // --summary: one CSV row per file
    std::string junit_path;    // --junit: one test case per file
    std::vector<Limit> limits;
};

// The options of a batch, for the command line's parser.
QList<QCommandLineOption> Batch_Command_Line_Options();

// Reads the batch options from the parsed command line into options.batch, and adds the names
// that --files-from lists to options.files; the measurement options must be read already, as
// they decide which figures a limit may name. Returns the usage message of a bad one.
std::optional<std::string> Read_Batch_Options(const QCommandLineParser& parser,
                                              Cli_Options& options);

// The figures of the JSON line that the options give each file: what --limit may name and what
// --summary has a column for.
std::vector<std::string> Figure_Names_Of(const Cli_Options& options);

}  // namespace kiravo
