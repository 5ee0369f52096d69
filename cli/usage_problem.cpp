#include "cli/usage_problem.h"

namespace kiravo {

namespace {

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

std::string Output_Text(const Usage_Problem& problem) {
    switch (problem.cause) {
        case Usage_Cause::In_System_Folder:
            return problem.text +
                   " is in a folder of the system, where no rate file can be made beside it: use "
                   "--rate-file-to PATH.";
        case Usage_Cause::Output_Is_A_Capture:
            return Capitalised(problem.output) + " is " + (problem.by_link ? "a link to " : "") +
                   (problem.other.empty() ? std::string("that capture itself")
                                          : "the capture " + problem.other + " of this call") +
                   ": writing it would destroy the capture. Choose another place for it.";
        case Usage_Cause::Output_Not_A_File:
            return Capitalised(problem.output) + " is " + problem.text +
                   ": kiravo-cli writes its outputs only as files of their own, so that nothing "
                   "else is written through them. Choose another path.";
        case Usage_Cause::Outputs_One_File:
            return Capitalised(problem.output) + " and " + problem.other +
                   " are one file: the later would replace the earlier. " +
                   (problem.both_rate_files
                        ? "Give the captures names of their own, or read captures of one name "
                          "in calls of their own."
                        : "Give each a name of its own.");
        default:
            return {};
    }
}

}  // namespace

std::string Usage_Text(const Usage_Problem& problem) {
    const std::string quoted = "\"" + problem.text + "\"";
    switch (problem.cause) {
        case Usage_Cause::Needs_A_Path:
            return problem.option + " needs a path.";
        case Usage_Cause::Rate_File_Twice:
            return "--rate-file and --rate-file-to exclude each other: choose one.";
        case Usage_Cause::Plot_Form:
            return "--plot " + quoted + " must end in .png, .svg or .pdf.";
        case Usage_Cause::No_File:
            return "no FILE given.";
        case Usage_Cause::One_File_Only:
            return problem.option + " " + problem.text + " of one FILE; " +
                   std::to_string(problem.count) + " were given.";
        case Usage_Cause::Stdin_Twice:
            return "- (standard input) can be read only once.";
        case Usage_Cause::Rate_File_To_Not_A_Folder:
            return "--rate-file-to with several files needs a folder: " + quoted + " is not one.";
        case Usage_Cause::Stdin_Without_Rate_File_Name:
            return "standard input has no name beside which to write a rate file: use "
                   "--rate-file-to PATH.";
        case Usage_Cause::Step_Window_Without_Max_Step:
            return "--step-window needs --max-step PERCENT.";
        case Usage_Cause::Crossing_Unknown:
            return "--crossing " + quoted + " is not sample or interpolate.";
        case Usage_Cause::Files_From_Stdin_Unread:
            return "--files-from -: standard input cannot be read.";
        case Usage_Cause::Files_From_Unopened:
            return "--files-from " + quoted + " cannot be opened for reading.";
        case Usage_Cause::Files_From_Unread:
            return "--files-from " + quoted + " cannot be read.";
        case Usage_Cause::Null_Without_Files_From:
            return "--null tells how --files-from separates its names; give --files-from LIST.";
        case Usage_Cause::Files_From_And_Stdin:
            return "--files-from - and the FILE - both read standard input: choose one.";
        default:
            return Output_Text(problem);
    }
}

}  // namespace kiravo
