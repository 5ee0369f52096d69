// kiravo-cli: the Kiravo analysis for scripts, one report per capture file.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_options.h"
#include "cli/file_report.h"
#include "cli/json_text.h"
#include "cli/output_targets.h"
#include "cli/plot_loader.h"
#include "cli/recipe.h"
#include "cli/standard_streams.h"

int main(int argc, char** argv) {
    // A closed standard descriptor would be taken by the next file opened, and the report
    // written into it; a stand-in that cannot be written makes the report's write fail instead.
    kiravo::Fill_Closed_Standard_Descriptors();
    // A file-size limit then makes the write fail with a message instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // No Qt application object: the parser needs none, and --plot makes its own, with widgets.
    const std::vector<std::string> arguments(argv, argv + argc);

    const kiravo::Parsed_Command_Line parsed = kiravo::Parse_Command_Line_With_Recipe(arguments);
    if (parsed.exit_status) {
        if (*parsed.exit_status != 0) {
            std::fputs(parsed.output.c_str(), stderr);
            return *parsed.exit_status;
        }
        return kiravo::Write_Standard_Output(parsed.output) ? 0 : 1;
    }
    const kiravo::Output_Targets targets = kiravo::Plan_Output_Targets(parsed.options);
    if (!targets.problem.empty()) {
        std::fprintf(stderr, "kiravo-cli: %s\n", kiravo::Printable(targets.problem).c_str());
        return 2;
    }
    int status = 0;
    kiravo::Batch batch(parsed.options, targets.rate_files);
    const kiravo::Cli_Options& options = parsed.options;
    for (const std::string& file : options.files) {
        const kiravo::File_Report report = batch.Next();
        // Lines go out together while the next report is ready already (one write for many
        // small captures), and before anything on stderr, which keeps its place among them.
        const bool flush = !batch.Next_Is_Ready() || report.error || report.layout_detected;
        if (!kiravo::Write_Standard_Output(batch.Line(report) + "\n", flush)) return 1;
        // The layout a guess gave, for the user to check (the JSON line says it in its layout,
        // so that a script's stderr holds errors alone); a guess that is not sure is the run's
        // error, which says why.
        if (report.layout_detected && report.detection_sure && !options.json) {
            std::fprintf(stderr, "kiravo-cli: %s: read as %s\n", kiravo::Printable(file).c_str(),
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
