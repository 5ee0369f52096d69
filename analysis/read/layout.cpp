/*
 * Validates a Layout and names separators for messages. Layout_Problem tests one rule after
 * another and returns the first broken one as a sentence, or an empty string when all hold. The
 * separator rules apply to both kinds of records. After them Field_Pairs has just its header size
 * checked, while Lines goes on to columns and timing.
 */
#include "analysis/read/layout.h"

#include <cmath>

namespace kiravo {

const char* Separator_Name(char separator) {
    switch (separator) {
        case ',':
            return "comma";
        case ';':
            return "semicolon";
        case '\t':
            return "tab";
        case Layout::Space_Separator:
            return "space";
        default:
            return "unknown";
    }
}

std::string Layout_Problem(const Layout& layout) {
    constexpr int Max_Column = 1 << 20;
    constexpr int Max_Header = 1 << 24;
    if (layout.separator != ',' && layout.separator != ';' && layout.separator != '\t' &&
        layout.separator != Layout::Space_Separator) {
        return "The separator must be a comma, a semicolon, a tab or spaces.";
    }
    // With both set, "1,5" could be one number or two fields.
    if (layout.decimal_comma && layout.separator == ',') {
        return "A decimal comma needs another separator than the comma (a semicolon, a tab or "
               "spaces).";
    }
    if (layout.records == Layout::Records::Field_Pairs) {
        if (layout.header_fields < 0 || layout.header_fields > Max_Header) {
            return "The header must hold from 0 to " + std::to_string(Max_Header) + " fields.";
        }
        return {};
    }
    if (layout.header_lines < 0 || layout.header_lines > Max_Header) {
        return "The header must hold from 0 to " + std::to_string(Max_Header) + " lines.";
    }
    if (layout.value_column < 1 || layout.value_column > Max_Column) {
        return "The value column must be from 1 to " + std::to_string(Max_Column) + ".";
    }
    if (layout.time_column < 0 || layout.time_column > Max_Column) {
        return "The time column must be from 1 to " + std::to_string(Max_Column) +
               " (or none, with a sample interval).";
    }
    // The value column is at least 1 by now, so a time column of 0 (none) cannot match it.
    if (layout.time_column == layout.value_column) {
        return "The time and the value cannot be the same column (" +
               std::to_string(layout.value_column) + ").";
    }
    if (!layout.Has_Time_Column()) {
        // The finite test is needed beside the comparison: NaN <= 0.0 is false and infinity is
        // above 0, so both would pass without it.
        if (!std::isfinite(layout.sample_interval) || layout.sample_interval <= 0.0) {
            return "Without a time column, the sample interval must be a number above 0.";
        }
        if (!std::isfinite(layout.start_time)) return "The start time must be a number.";
    }
    return {};
}

}  // namespace kiravo
