#include "app/settings_problem.h"

#include <QObject>

namespace kiravo {

QString Settings_Text(const Settings_Problem& problem) {
    using Cause = Settings_Problem::Cause;
    switch (problem.cause) {
        case Cause::Cannot_Be_Read:
            return QObject::tr("it cannot be read");
        case Cause::Not_Text:
            return QObject::tr("it is not a text file");
        case Cause::Not_Ini:
            return QObject::tr("it is not in the INI form");
        case Cause::Other_Version:
            return QObject::tr("it was written by another version, %1").arg(problem.figure);
        case Cause::Too_Many_Recent:
            return QObject::tr("%1 is not a valid value of \"%2\"")
                .arg('"' + QObject::tr("a list of %1").arg(problem.figure) + '"', problem.key);
        case Cause::Bad_Value:
            // A long value is cut: the message names it, it need not show it all.
            return QObject::tr("%1 is not a valid value of \"%2\"")
                .arg(problem.text.isEmpty() ? QObject::tr("an empty text")
                                            : '"' + problem.text.left(40) + '"',
                     problem.key);
        case Cause::Not_A_Number:
            return QObject::tr("The %1 \"%2\" is not a number.").arg(problem.key, problem.text);
        case Cause::Interval_Not_Above_Zero:
            return QObject::tr("The sample interval \"%1\" is not a number above 0.")
                .arg(problem.text);
        case Cause::Recipe_Not_Saved:
            return QObject::tr("The recipe is not saved: %1").arg(problem.text);
        case Cause::Recipe_Not_Written:
            return QObject::tr("The recipe could not be written to \"%1\": %2.")
                .arg(problem.key, problem.text);
        case Cause::Not_In_Own_Layout:
            return QObject::tr("\"%1\" is not in the capture's own layout. %2")
                .arg(problem.key, problem.text);
        case Cause::Preview_Line_Short:
            return QObject::tr("Line %1 has no column %2.").arg(problem.figure).arg(problem.wanted);
        case Cause::Preview_Not_A_Number:
            return QObject::tr("Line %1, column %2: \"%3\" is not a number.")
                .arg(problem.figure)
                .arg(problem.wanted, problem.text);
        case Cause::Measure_Text:
            return QObject::tr("Measure: \u201C%1\u201D \"%2\" is not %3.")
                .arg(problem.key, problem.text, problem.wanted);
    }
    return {};
}

QString Settings_File_Message(const QString& path, const QString& reason, bool whole_file) {
    if (whole_file) {
        return QObject::tr(
                   "The settings in \"%1\" could not be used (%2). Kiravo starts with its "
                   "defaults and will write the file anew when it closes.")
            .arg(path, reason);
    }
    return QObject::tr(
               "A setting in \"%1\" could not be used (%2): it is back to its default, the "
               "others are kept. Kiravo will write the file anew when it closes.")
        .arg(path, reason);
}

}  // namespace kiravo
