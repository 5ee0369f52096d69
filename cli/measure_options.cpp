#include "cli/measure_options.h"

#include <charconv>

#include "analysis/core/message_catalogue.h"
#include "analysis/core/number_text.h"
#include "cli/cli_options.h"
#include "cli/cli_problem.h"

namespace kiravo {

namespace {

std::string To_Bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string Name_Of(const QCommandLineOption& option) {
    return "--" + option.names().constFirst().toStdString();
}

constexpr int Most_Count = 1 << 24;

}  // namespace

void Measure_Command_Line::Add_To(QCommandLineParser& parser) const {
    parser.addOptions({holdoff_, max_rate_, min_rate_, max_step_, step_window_, crossing_, level_,
                       pulses_per_rev_, per_revolution_, teeth_, missing_, both_edges_, duty_file_,
                       gap_, split_at_gaps_, histogram_, rejected_file_});
}

std::optional<std::string> Measure_Command_Line::Read(const QCommandLineParser& parser,
                                                      Measure_Options& out, bool& any_given) const {
    Measure_Options read;
    any_given = false;
    const auto real_number = [&](const QCommandLineOption& option,
                                 std::optional<double>& into) -> std::optional<std::string> {
        if (!parser.isSet(option)) return std::nullopt;
        any_given = true;
        const std::string text = To_Bytes(parser.value(option));
        const Number_Reading reading = Read_Decimal(text);
        if (reading.status != Number_Reading::Status::Number) {
            return Message_Of({.cause = Failure_Cause::Option_Not_A_Number,
                               .name = Name_Of(option),
                               .field_text = text,
                               .part = "0.001"});
        }
        into = reading.value;
        return std::nullopt;
    };
    const auto whole_number = [&](const QCommandLineOption& option,
                                  std::optional<int>& into) -> std::optional<std::string> {
        if (!parser.isSet(option)) return std::nullopt;
        any_given = true;
        const std::string text = To_Bytes(parser.value(option));
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
            value > Most_Count) {
            return Message_Of({.cause = Failure_Cause::Option_Not_Whole,
                               .name = Name_Of(option),
                               .field_text = text,
                               .figures = Figures_Of(0, Most_Count)});
        }
        into = value;
        return std::nullopt;
    };
    std::optional<int> step_window;
    for (const auto& problem :
         {real_number(holdoff_, read.holdoff), real_number(max_rate_, read.max_rate),
          real_number(min_rate_, read.min_rate), real_number(max_step_, read.max_step_percent),
          real_number(level_, read.level), real_number(gap_, read.gap_factor),
          whole_number(step_window_, step_window),
          whole_number(pulses_per_rev_, read.pulses_per_rev), whole_number(teeth_, read.teeth),
          whole_number(missing_, read.missing), whole_number(histogram_, read.histogram_bins)}) {
        if (problem) return problem;
    }
    if (step_window) read.step_window = *step_window;
    if (step_window && !read.max_step_percent) {
        return Cli_Text({.cause = Cli_Cause::Step_Window_Without_Max_Step});
    }
    if (parser.isSet(crossing_)) {
        any_given = true;
        const std::string text = To_Bytes(parser.value(crossing_));
        if (text == "interpolate") {
            read.crossing = Measure_Options::Crossing::Interpolate;
        } else if (text != "sample") {
            return Cli_Text({.cause = Cli_Cause::Crossing_Unknown, .text = text});
        }
    }
    if (parser.isSet(per_revolution_)) {
        any_given = true;
        read.per_revolution = true;
    }
    if (parser.isSet(split_at_gaps_)) {
        any_given = true;
        read.split_at_gaps = true;
    }
    if (parser.isSet(both_edges_)) {
        any_given = true;
        read.both_edges = true;
    }
    if (parser.isSet(duty_file_)) {
        any_given = true;
        read.duty_file = To_Bytes(parser.value(duty_file_));
        if (read.duty_file.empty()) {
            return Cli_Text({.cause = Cli_Cause::Needs_A_Path, .option = "--duty-file"});
        }
    }
    if (parser.isSet(rejected_file_)) {
        any_given = true;
        read.rejected_file = To_Bytes(parser.value(rejected_file_));
        if (read.rejected_file.empty()) {
            return Cli_Text({.cause = Cli_Cause::Needs_A_Path, .option = "--rejected-file"});
        }
    }
    if (std::string problem = Measure_Options_Problem(read); !problem.empty()) return problem;
    out = read;
    return std::nullopt;
}

std::optional<std::string> Measure_Usage_Problem(const Cli_Options& options) {
    if (!options.run.measure.rejected_file.empty() && options.files.size() > 1) {
        return Cli_Text({.cause = Cli_Cause::One_File_Only,
                         .option = "--rejected-file",
                         .text = "lists the rejections",
                         .count = static_cast<std::int64_t>(options.files.size())});
    }
    if (!options.run.measure.duty_file.empty() && options.files.size() > 1) {
        return Cli_Text({.cause = Cli_Cause::One_File_Only,
                         .option = "--duty-file",
                         .text = "lists the periods",
                         .count = static_cast<std::int64_t>(options.files.size())});
    }
    // The thresholds were checked as numbers already; the level must lie between them.
    Thresholds thresholds;
    thresholds.upper = Read_Decimal(options.settings.upper_threshold).value;
    thresholds.lower = Read_Decimal(options.settings.lower_threshold).value;
    for (std::string problem : {Level_Problem(options.run.measure, thresholds),
                                Both_Edges_Problem(options.run.measure, thresholds)}) {
        if (!problem.empty()) return problem;
    }
    return std::nullopt;
}

}  // namespace kiravo
