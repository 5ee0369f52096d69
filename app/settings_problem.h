#pragma once

#include <QString>

namespace kiravo {

// What the window cannot use of its settings file, a Measure text, a recipe it saves or a
// capture it opens, made where it is found and worded by Settings_Text: the window's own
// section of the message catalogue. Its settings file, its labels and its dialogs are the
// window's alone (kiravo-cli and kiravo-bench never show them), so these words live in app/; a
// problem that the front ends share is a Failure worded by Message_Of, which the window shows
// as it is.
struct Settings_Problem {
    enum class Cause {
        Cannot_Be_Read,  // the settings file
        Not_Text,
        Not_Ini,
        Other_Version,    // figure: the version it was written by
        Bad_Value,        // key, text: the value as stored
        Too_Many_Recent,  // key; figure: how many it lists
        Measure_Text,     // label of the Measure field, text; wanted: what it must be
        Not_A_Number,     // key: the setting as the window names it ("upper threshold"), text
        Interval_Not_Above_Zero,  // text: the sample interval as typed
        Recipe_Not_Saved,         // text: the reason, worded already
        Recipe_Not_Written,       // key: the recipe's path, text: the system's words
        Not_In_Own_Layout,        // key: the capture's name, text: the layout guess's reason
        Preview_Line_Short,       // figure: the line, wanted: the column missing
        Preview_Not_A_Number,     // figure: the line, wanted: the column, text: the field
    };
    Cause cause = Cause::Bad_Value;
    QString key{};
    QString text{};
    int figure = 0;
    QString wanted{};
};

// The problem's own words: the reason a settings file or value is not used, or a Measure text's
// message whole.
QString Settings_Text(const Settings_Problem& problem);

// The message of a settings file at `path` that gave its defaults whole (`whole_file`), or kept
// all its values but the one of `reason`.
QString Settings_File_Message(const QString& path, const QString& reason, bool whole_file);

}  // namespace kiravo
