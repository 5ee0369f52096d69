/*
 * Turns the text of layout options into Layout_Choices, checks the choices against each other and
 * lays them over a base layout. Read_Layout_Option fills one field per call and returns an empty
 * string on success or a message for the user. Layout_Choices_Problem judges combinations, so it
 * belongs after the last option has been read; without detection it also has the layout that
 * Apply_To builds checked.
 */
#include "analysis/read/layout_options.h"

#include <charconv>

#include "analysis/core/message_catalogue.h"
#include "analysis/core/number_text.h"

namespace kiravo {

std::optional<int> Read_Whole_Number(std::string_view text, int least, int most) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end must be the end of the
    // text: "12x" reads 12 and is still refused. A leading space or plus sign and a number too
    // large for int fail too; least and most are both allowed.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
        value > most) {
        return std::nullopt;
    }
    return value;
}

namespace {

std::optional<double> Read_Number(std::string_view text) {
    const Number_Reading reading = Read_Decimal(text);
    if (reading.status != Number_Reading::Status::Number) return std::nullopt;
    return reading.value;
}

}  // namespace

// Fields not given keep the base's value, but a base that isn't made of lines is replaced by a
// default line layout first, so nothing of it carries over.
Layout Layout_Choices::Apply_To(Layout base) const {
    if (!Any()) return base;
    const bool fresh = base.records != Layout::Records::Lines;
    if (fresh) {
        base = Layout{};
        base.records = Layout::Records::Lines;
    }
    if (header_lines) base.header_lines = *header_lines;
    if (separator) base.separator = *separator;
    if (decimal_comma) base.decimal_comma = true;
    // An interval replaces the time column, which 0 marks as absent. This comes before time_column
    // is applied, so a column given as well would win; Layout_Choices_Problem refuses that pair.
    if (sample_interval) {
        base.time_column = 0;
        base.sample_interval = *sample_interval;
    }
    if (time_column) base.time_column = *time_column;
    if (start_time) base.start_time = *start_time;
    if (value_column) {
        // Keeps the value column off the time column. With times in column 1 values go to 2,
        // otherwise to 1: a line base with time 1 and value 2, given time column 2, ends with
        // value column 1.
        base.value_column = *value_column;
    } else if (fresh || base.value_column == base.time_column) {
        base.value_column = base.time_column == 1 ? 2 : 1;
    }
    return base;
}

std::optional<char> Read_Separator(std::string_view text) {
    if (text == "," || text == "comma") return ',';
    if (text == ";" || text == "semicolon") return ';';
    if (text == "tab" || text == "\t") return '\t';
    if (text == "space" || text == " ") return Layout::Space_Separator;
    return std::nullopt;
}

const char* Layout_Option_Name(Layout_Option option) {
    switch (option) {
        case Layout_Option::Header_Lines:
            return "--header-lines";
        case Layout_Option::Separator:
            return "--separator";
        case Layout_Option::Time_Column:
            return "--time-column";
        case Layout_Option::Sample_Interval:
            return "--sample-interval";
        case Layout_Option::Start:
            return "--start";
        case Layout_Option::Value_Column:
            return "--value-column";
    }
    return "";
}

std::string Read_Layout_Option(Layout_Option option, std::string_view text,
                               Layout_Choices& choices) {
    const auto problem = [&](Failure_Cause cause) {
        return Message_Of(
            {.cause = cause, .name = Layout_Option_Name(option), .field_text = std::string(text)});
    };
    const auto whole = [&](int least, int most, std::optional<int>& out) -> std::string {
        // The field is overwritten even when the text is refused, so a failed read leaves it unset
        // rather than at an earlier value.
        out = Read_Whole_Number(text, least, most);
        if (out) return {};
        return Message_Of({.cause = Failure_Cause::Option_Not_Whole,
                           .name = Layout_Option_Name(option),
                           .field_text = std::string(text),
                           .figures = Figures_Of(least, most)});
    };
    const auto real = [&](std::optional<double>& out) -> std::string {
        out = Read_Number(text);
        if (out) return {};
        return Message_Of({.cause = Failure_Cause::Option_Not_A_Number,
                           .name = Layout_Option_Name(option),
                           .field_text = std::string(text),
                           .part = "0.001"});
    };
    switch (option) {
        case Layout_Option::Header_Lines:
            return whole(0, Most_Header_Lines, choices.header_lines);
        case Layout_Option::Time_Column:
            return whole(1, Most_Columns, choices.time_column);
        case Layout_Option::Value_Column:
            return whole(1, Most_Columns, choices.value_column);
        case Layout_Option::Sample_Interval:
            return real(choices.sample_interval);
        case Layout_Option::Start:
            return real(choices.start_time);
        case Layout_Option::Separator:
            choices.separator = Read_Separator(text);
            if (choices.separator) return {};
            return problem(Failure_Cause::Separator_Unknown);
    }
    return {};
}

std::string Layout_Choices_Problem(const Layout_Choices& choices, bool detect) {
    if (choices.time_column && choices.sample_interval) {
        return Message_Of({.cause = Failure_Cause::Time_Column_And_Interval});
    }
    // With detection a start time may stand alone, as the guess can take the interval from the
    // file's header.
    if (choices.start_time && !choices.sample_interval && !detect) {
        return Message_Of({.cause = Failure_Cause::Start_Without_Interval});
    }
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (choices.sample_interval && !(*choices.sample_interval > 0.0)) {
        return Message_Of({.cause = Failure_Cause::Interval_Not_Above_Zero});
    }
    // A separator not given counts as a comma here.
    if (choices.decimal_comma && choices.separator.value_or(',') == ',') {
        return Message_Of({.cause = Failure_Cause::Decimal_Comma_With_Comma});
    }
    if (!detect) return Layout_Problem(choices.Apply_To(Capture_Layout()));
    return {};
}

}  // namespace kiravo
