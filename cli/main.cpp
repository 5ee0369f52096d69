// kiravo-cli: the Kiravo analysis for scripts, one report per capture file.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_options.h"
#include "cli/file_report.h"
#include "cli/json_text.h"
#include "cli/plot_loader.h"
#include "cli/recipe.h"

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail with a message instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // No Qt application object: the parser needs none, and --plot makes its own, with widgets.
    const std::vector<std::string> arguments(argv, argv + argc);

    const kiravo::Parsed_Command_Line parsed = kiravo::Parse_Command_Line_With_Recipe(arguments);
    if (parsed.exit_status) {
        std::fputs(parsed.output.c_str(), *parsed.exit_status == 0 ? stdout : stderr);
        return *parsed.exit_status;
    }
    const kiravo::Cli_Options& options = parsed.options;
    int status = 0;
    kiravo::Batch batch(options);
    for (const std::string& file : options.files) {
        const kiravo::File_Report report = batch.Next();
        const std::string line = batch.Line(report);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        if (report.layout_detected && !options.json) {
            std::fprintf(stderr, "kiravo-cli: %s: %s\n", kiravo::Printable(file).c_str(),
                         kiravo::Printable(report.detection_reason).c_str());
        } else if (report.layout_detected && !report.detection_sure) {
            std::fprintf(stderr, "kiravo-cli: %s: %s\n", kiravo::Printable(file).c_str(),
                         kiravo::Printable(report.detection_reason).c_str());
        }
        if (report.error) {
            std::fprintf(stderr, "kiravo-cli: %s\n", kiravo::Printable(*report.error).c_str());
            status = 1;
        }
        if (!options.plot_path.empty()) {
            const std::string problem =
                kiravo::Plot_Rates(options.plot_path, report.scaled_rates, !report.error);
            if (!problem.empty()) {
                std::fprintf(stderr, "kiravo-cli: %s\n", kiravo::Printable(problem).c_str());
                status = 1;
            }
        }
    }
    return batch.Finish(status);
}
