#include <string>

#include "analysis/core/catalogue_sections.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

// The shortest text that reads back as the same value, as the option could have been typed.
std::string Number_Text(double value) {
    char text[Max_Number_Text];
    return std::string(text, Write_Number_Text(value, text));
}

std::string Measure_Message_Of(const Failure& failure) {
    switch (failure.cause) {
        case Failure_Cause::Holdoff_Below_Zero:
            return "--holdoff must be a time of 0 or more (in the capture's unit of time).";
        case Failure_Cause::Max_Rate_Not_Above_Zero:
            return "--max-rate must be above 0.";
        case Failure_Cause::Min_Rate_Below_Zero:
            return "--min-rate must be 0 or more.";
        case Failure_Cause::Min_Rate_Not_Below_Max:
            return "--min-rate must be below --max-rate: no rate could pass both.";
        case Failure_Cause::Max_Step_Not_Above_Zero:
            return "--max-step must be a percentage above 0.";
        case Failure_Cause::Step_Window_Below_One:
            return "--step-window must be 1 or more.";
        case Failure_Cause::Pulses_Per_Rev_Below_One:
            return "--pulses-per-rev must be 1 or more.";
        case Failure_Cause::Per_Revolution_Without_Pulses:
            return "--per-revolution needs --pulses-per-rev N.";
        case Failure_Cause::Teeth_Without_Missing:
            return "--teeth and --missing go together: a wheel of N places of which M have no "
                   "tooth.";
        case Failure_Cause::Teeth_Below_Two:
            return "--teeth must be 2 or more.";
        case Failure_Cause::Missing_Below_One:
            return "--missing must be 1 or more: the gap marks the revolution.";
        case Failure_Cause::Missing_Too_Many:
            return "--missing must leave at least 2 teeth: " + std::to_string(failure.figures[0]) +
                   " missing of " + std::to_string(failure.figures[1]) + " is too many.";
        case Failure_Cause::Teeth_And_Pulses:
            return "--teeth and --pulses-per-rev exclude each other: a wheel's gap marks its "
                   "revolutions.";
        case Failure_Cause::Level_Not_A_Number:
            return "--level must be a number.";
        case Failure_Cause::Level_Without_Interpolate:
            return "--level is the level of --crossing interpolate, which is not asked for.";
        case Failure_Cause::Gap_Below_One:
            return "--gap must be 1 or more: a gap is a step of more than that many usual sample "
                   "intervals.";
        case Failure_Cause::Duty_File_Without_Both_Edges:
            return "--duty-file needs --both-edges: the periods' high and low times take both.";
        case Failure_Cause::Histogram_Below_One:
            return "--histogram must be 1 or more bins.";
        case Failure_Cause::Level_Outside_Thresholds:
            return "--level " + Number_Text(failure.values[0]) + " lies outside the thresholds " +
                   Number_Text(failure.values[1]) + " and " + Number_Text(failure.values[2]) +
                   ": a transition's window crosses only levels between them.";
        case Failure_Cause::Both_Edges_Upside_Down:
            return "--both-edges needs the lower threshold below the upper one: a value could "
                   "otherwise stand beyond both, and a rising and a falling transition share a "
                   "window.";
        default:
            return Guess_Message_Of(failure);
    }
}

}  // namespace

std::string Option_Message_Of(const Failure& failure) {
    const std::string named = failure.name + " \"" + failure.field_text + "\"";
    switch (failure.cause) {
        case Failure_Cause::Option_Not_Whole:
            return named + " is not a whole number from " + std::to_string(failure.figures[0]) +
                   " to " + std::to_string(failure.figures[1]) + ".";
        case Failure_Cause::Option_Not_A_Number:
            return named + " is not a number (expected digits with a period, such as " +
                   failure.part + ").";
        case Failure_Cause::Separator_Unknown:
            return named + " is not one of ',' ';' tab space (or comma, semicolon).";
        case Failure_Cause::Time_Column_And_Interval:
            return "--time-column and --sample-interval exclude each other: the times come either "
                   "from a column or from the interval.";
        case Failure_Cause::Start_Without_Interval:
            return "--start needs --sample-interval (or --detect): it is the time of the first "
                   "record.";
        case Failure_Cause::Interval_Not_Above_Zero:
            return "--sample-interval must be above 0.";
        case Failure_Cause::Decimal_Comma_With_Comma:
            return "--decimal-comma needs another separator than the comma: give --separator ';', "
                   "tab or space.";
        default:
            return Measure_Message_Of(failure);
    }
}

}  // namespace kiravo
