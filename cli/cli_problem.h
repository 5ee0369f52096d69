#pragma once

#include <cstdint>
#include <string>

namespace kiravo {

// What is wrong with a kiravo-cli command line, the outputs it names or a file as kiravo-cli
// reads it, made where it is found and worded by Cli_Text: kiravo-cli's own section of the
// message catalogue. Its options are
// kiravo-cli's alone, so these words live beside them, not in the analysis library; a problem
// of what the window and kiravo-bench share too (a layout, a measurement, a number) is a Failure
// worded by Message_Of. Neither throws nor keeps state.
enum class Cli_Cause {
    Needs_A_Path,  // option
    Rate_File_Twice,
    Plot_Form,  // text: the path
    No_File,
    One_File_Only,  // option, count of files; text: what it draws or lists
    Stdin_Twice,
    Rate_File_To_Not_A_Folder,  // text: the path
    Stdin_Without_Rate_File_Name,
    Step_Window_Without_Max_Step,
    Crossing_Unknown,  // text
    Files_From_Stdin_Unread,
    Files_From_Unopened,  // text: the list
    Files_From_Unread,    // text: the list
    Null_Without_Files_From,
    Files_From_And_Stdin,
    In_System_Folder,     // text: the capture as shown
    Output_Is_A_Capture,  // output; other: the capture as shown, empty for its own; by_link
    Output_Not_A_File,    // output; text: what stands there
    Outputs_One_File,     // output: the earlier; other: the later; both_rate_files
    // Of a file kiravo-cli reads (text: the file as given)
    Is_A_Device,
    Guess_Not_Sure,        // other: the guess's doubts; detect_asked
    Guess_Cannot_Be_Read,  // other: what is wrong with the guessed layout
    Not_A_Capture,         // count: fields not numbers, of total; record: the first
    Cannot_Read,           // other: the error's own words
    // Of a --limit (text: the limit as given) and the files a batch writes
    Limit_Form,
    Limit_Unknown_Figure,    // other: the figure named; list: those there are; giver
    Limit_End_Not_A_Number,  // other: the end as written
    Limit_Without_End,
    Limit_Ends_Reversed,
    Batch_File_Not_Written,  // output: what it is ("summary"); text: its path
    // Of a recipe: each is the reason Recipe_Refused gives (option: the key, where one is)
    Recipe_Refused,  // text: the recipe's path; other: the reason
    Recipe_Unopened,
    Recipe_Unread,
    Recipe_Not_Json,  // other: the JSON reader's words; count: the byte
    Recipe_Not_An_Object,
    Recipe_Without_Version,  // other: the version key
    Recipe_Version_Unknown,  // other: the version key; list: the version given
    Recipe_Key,              // other: what is wrong with the key's entry
    Key_For_The_Command_Line,
    Key_Of_Another_Form,
    Key_List_Of_Other_Values,
    Key_Of_Another_Value,
    Key_Not_An_Option,
    Key_Takes_A_Value,
    Key_Is_A_Switch,
    // Of the chart --plot draws (text: its path)
    Chart_Not_A_File,      // other: what stands there
    Chart_Not_Saved,       // other: the system's words
    Chart_Folder_Missing,  // other: the folder
    Chart_Not_Whole,
    Chart_Module_Missing,  // other: where it was looked for, and why not there
};

struct Cli_Problem {
    Cli_Cause cause = Cli_Cause::No_File;
    std::string option{};  // as written, with its dashes
    std::string text{};
    std::int64_t count = 0;
    std::string output{};  // an output as its message names it ("the duty file \"d.csv\"")
    std::string other{};
    bool by_link = false;
    bool both_rate_files = false;
    std::int64_t total = 0;
    std::int64_t record = 0;
    bool detect_asked = false;  // --detect was given, rather than the guess made unasked
    std::string list{};
    std::string giver{};  // the option that reports a figure, where one does
};

std::string Cli_Text(const Cli_Problem& problem);

}  // namespace kiravo
