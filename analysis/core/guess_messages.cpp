#include <string>

#include "analysis/core/catalogue_sections.h"

namespace kiravo {

std::string Guess_Message_Of(const Failure& failure) {
    const std::string first = std::to_string(failure.figures[0]);
    switch (failure.cause) {
        case Failure_Cause::Doubt_Columns_Rise:
            return "columns " + failure.part + " all rise; took the first for the time";
        case Failure_Cause::Doubt_Columns_Rise_With_Repeats:
            return "columns " + failure.part +
                   " all rise with repeats; took the first for the time";
        case Failure_Cause::Doubt_Index_Without_Interval:
            return failure.part +
                   " counts samples and no header line states the sample interval: give it "
                   "(--sample-interval S)";
        case Failure_Cause::Doubt_No_Time_Without_Interval:
            return "no column rises, so there is no time column, and no header line states the "
                   "sample interval: give it (--sample-interval S)";
        case Failure_Cause::Doubt_No_Value_Column:
            return "no column is left for the value";
        case Failure_Cause::Doubt_Counts_From_Zero:
            return "column " + first +
                   " counts 0, 1, 2, ... and may number the samples rather than time them: give "
                   "--time-column " +
                   first + " if it is the time, or the sample interval";
        case Failure_Cause::Doubt_Other_Separator:
        case Failure_Cause::Doubt_Other_Separator_Decimal_Comma:
            return "a " + failure.part +
                   (failure.cause == Failure_Cause::Doubt_Other_Separator_Decimal_Comma
                        ? " with decimal commas"
                        : "") +
                   " reads as many lines (" + first + " columns)";
        case Failure_Cause::Doubt_Few_Lines:
            return "only " + first + " line(s) of numbers";
        case Failure_Cause::Doubt_Odd_Line:
            return "line " + first +
                   " does not hold numbers in the columns of the lines around it" +
                   (failure.figures[1] > 0
                        ? " (nor do " + std::to_string(failure.figures[1]) + " more lines)"
                        : "");
        case Failure_Cause::Doubt_Quotes:
            return "line " + first +
                   " holds quotes that the reading takes otherwise than they look";
        case Failure_Cause::Unsure_Utf16:
            return "Not sure: the file is UTF-16 text (it starts with a UTF-16 byte order mark), "
                   "which cannot be read.";
        case Failure_Cause::Unsure_No_Numbers:
            return "Not sure: no line of numbers in the first " + first +
                   " KiB, so the layout cannot be guessed.";
        default:
            return failure.text;
    }
}

}  // namespace kiravo
