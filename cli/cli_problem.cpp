#include "cli/cli_problem.h"

namespace kiravo {

namespace {

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

std::string Output_Text(const Cli_Problem& problem) {
    switch (problem.cause) {
        case Cli_Cause::In_System_Folder:
            return problem.text +
                   " is in a folder of the system, where no rate file can be made beside it: use "
                   "--rate-file-to PATH.";
        case Cli_Cause::Output_Is_A_Capture:
            return Capitalised(problem.output) + " is " + (problem.by_link ? "a link to " : "") +
                   (problem.other.empty() ? std::string("that capture itself")
                                          : "the capture " + problem.other + " of this call") +
                   ": writing it would destroy the capture. Choose another place for it.";
        case Cli_Cause::Output_Not_A_File:
            return Capitalised(problem.output) + " is " + problem.text +
                   ": kiravo-cli writes its outputs only as files of their own, so that nothing "
                   "else is written through them. Choose another path.";
        case Cli_Cause::Outputs_One_File:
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

std::string Chart_Text(const Cli_Problem& problem) {
    const std::string cannot = "Cannot save the chart as \"" + problem.text + "\": ";
    switch (problem.cause) {
        case Cli_Cause::Chart_Not_A_File:
            return cannot + "it is " + problem.other +
                   ", and the chart is written only as a file of its own.";
        case Cli_Cause::Chart_Not_Saved:
            return cannot + problem.other + ".";
        case Cli_Cause::Chart_Folder_Missing:
            return cannot + "the folder " + problem.other + " does not exist.";
        case Cli_Cause::Chart_Not_Whole:
            return cannot +
                   "it could not be written whole (the disk may be full, or a limit on the size "
                   "of files reached). The file there is left as it was.";
        case Cli_Cause::Chart_Module_Missing:
            return "Cannot draw the chart into \"" + problem.text +
                   "\": the chart module kiravo-cli-plot.so was not found (" + problem.other +
                   "). It is built with the window (KIRAVO_BUILD_WINDOW).";
        default:
            return Output_Text(problem);
    }
}

std::string Recipe_Text(const Cli_Problem& problem) {
    const std::string option = "--" + problem.option;
    switch (problem.cause) {
        case Cli_Cause::Recipe_Refused:
            return "the recipe \"" + problem.text + "\" is refused: " + problem.other;
        case Cli_Cause::Recipe_Unopened:
            return "it cannot be opened for reading.";
        case Cli_Cause::Recipe_Unread:
            return "it cannot be read.";
        case Cli_Cause::Recipe_Not_Json:
            return "it is not JSON (" + problem.other + " at byte " +
                   std::to_string(problem.count) + ").";
        case Cli_Cause::Recipe_Not_An_Object:
            return "it is not a JSON object ({...}).";
        case Cli_Cause::Recipe_Without_Version:
            return "it has no key \"" + problem.other + "\" (1 for this version).";
        case Cli_Cause::Recipe_Version_Unknown:
            return "key \"" + problem.other + "\": version " + problem.list +
                   " is not known; this kiravo-cli reads version 1.";
        case Cli_Cause::Recipe_Key:
            return "key \"" + problem.option + "\": " + problem.other;
        case Cli_Cause::Key_For_The_Command_Line:
            return option + " belongs on the command line, not in a recipe.";
        case Cli_Cause::Key_Of_Another_Form:
            return "a key is an option's long name without its dashes, such as \"upper\".";
        case Cli_Cause::Key_List_Of_Other_Values:
            return "a list holds numbers or texts, one value of " + option + " each.";
        case Cli_Cause::Key_Of_Another_Value:
            return "the value must be a number, a text, true or false, or a list.";
        case Cli_Cause::Key_Not_An_Option:
            return "kiravo-cli has no option " + option + " (kiravo-cli --help lists them).";
        case Cli_Cause::Key_Takes_A_Value:
            return option + " takes a value (a number or a text), not true or false.";
        case Cli_Cause::Key_Is_A_Switch:
            return option + " is a switch: give true or false.";
        default:
            return Chart_Text(problem);
    }
}

std::string Limit_Text(const Cli_Problem& problem) {
    const std::string limit = "--limit \"" + problem.text + "\" ";
    switch (problem.cause) {
        case Cli_Cause::Limit_Form:
            return limit +
                   "is not NAME=LOW..HIGH (such as rates.mean=1450..1550, either end may be left "
                   "out).";
        case Cli_Cause::Limit_Unknown_Figure:
            return limit + "names no figure: \"" + problem.other + "\" is not one of " +
                   problem.list + "." +
                   (problem.giver.empty() ? std::string()
                                          : " The figure " + problem.other + " is reported with " +
                                                problem.giver + ".");
        case Cli_Cause::Limit_End_Not_A_Number:
            return limit + "has \"" + problem.other +
                   "\", which is not a number (expected digits with a period).";
        case Cli_Cause::Limit_Without_End:
            return limit + "gives neither end: give LOW, HIGH or both.";
        case Cli_Cause::Limit_Ends_Reversed:
            return limit + "has its low end above its high end.";
        case Cli_Cause::Batch_File_Not_Written:
            return "Cannot write the " + problem.output + " \"" + problem.text + "\".";
        default:
            return Recipe_Text(problem);
    }
}

std::string Reading_Text(const Cli_Problem& problem) {
    const std::string file = "\"" + problem.text + "\"";
    switch (problem.cause) {
        case Cli_Cause::Is_A_Device:
            return file + " is a device, not a capture file.";
        case Cli_Cause::Guess_Not_Sure:
            return (problem.detect_asked
                        ? "The layout of " + file + " cannot be guessed for sure: "
                        : file +
                              " is not in the capture's own layout (16 header fields, then "
                              "time,value records), and its layout cannot be guessed for "
                              "sure: ") +
                   problem.other +
                   " Give the layout with --header-lines N, --separator SEP, --decimal-comma, "
                   "--time-column N or --sample-interval S, and --value-column N (see --help).";
        case Cli_Cause::Guess_Cannot_Be_Read:
            return "The layout guessed for " + file + " cannot be read: " + problem.other;
        case Cli_Cause::Not_A_Capture:
            return file + " does not look like a capture: " + std::to_string(problem.count) +
                   " of its " + std::to_string(problem.total) +
                   " fields were not numbers (the first in record " +
                   std::to_string(problem.record) +
                   "). Give its layout: --detect, or --header-lines N and the other layout "
                   "options.";
        case Cli_Cause::Cannot_Read:
            return "Cannot read " + file + ": " + problem.other;
        default:
            return Limit_Text(problem);
    }
}

}  // namespace

std::string Cli_Text(const Cli_Problem& problem) {
    const std::string quoted = "\"" + problem.text + "\"";
    switch (problem.cause) {
        case Cli_Cause::Needs_A_Path:
            return problem.option + " needs a path.";
        case Cli_Cause::Rate_File_Twice:
            return "--rate-file and --rate-file-to exclude each other: choose one.";
        case Cli_Cause::Plot_Form:
            return "--plot " + quoted + " must end in .png, .svg or .pdf.";
        case Cli_Cause::No_File:
            return "no FILE given.";
        case Cli_Cause::One_File_Only:
            return problem.option + " " + problem.text + " of one FILE; " +
                   std::to_string(problem.count) + " were given.";
        case Cli_Cause::Stdin_Twice:
            return "- (standard input) can be read only once.";
        case Cli_Cause::Rate_File_To_Not_A_Folder:
            return "--rate-file-to with several files needs a folder: " + quoted + " is not one.";
        case Cli_Cause::Stdin_Without_Rate_File_Name:
            return "standard input has no name beside which to write a rate file: use "
                   "--rate-file-to PATH.";
        case Cli_Cause::Step_Window_Without_Max_Step:
            return "--step-window needs --max-step PERCENT.";
        case Cli_Cause::Crossing_Unknown:
            return "--crossing " + quoted + " is not sample or interpolate.";
        case Cli_Cause::Files_From_Stdin_Unread:
            return "--files-from -: standard input cannot be read.";
        case Cli_Cause::Files_From_Unopened:
            return "--files-from " + quoted + " cannot be opened for reading.";
        case Cli_Cause::Files_From_Unread:
            return "--files-from " + quoted + " cannot be read.";
        case Cli_Cause::Null_Without_Files_From:
            return "--null tells how --files-from separates its names; give --files-from LIST.";
        case Cli_Cause::Files_From_And_Stdin:
            return "--files-from - and the FILE - both read standard input: choose one.";
        default:
            return Reading_Text(problem);
    }
}

}  // namespace kiravo
