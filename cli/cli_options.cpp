#include "cli/cli_options.h"

#include "cli/channel_option.h"
#include "cli/measure_options.h"

#include "cli/cli_problem.h"
#include "cli/plot_loader.h"

#include "analysis/core/message_catalogue.h"
#include "analysis/core/number_text.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <thread>

namespace kiravo {

namespace {

// The parser sees every byte of an argument as one Latin-1 character, so that a file name that
// is not valid in the locale's encoding comes back unchanged.
QString From_Bytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string To_Bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A number as scripts write them, whatever the locale, read by the run's own reading (an
// optional sign, digits with an optional period, an optional exponent; no "inf" or "nan"), so
// that whatever is accepted here the run reads too.
std::optional<double> Read_Number(const std::string& text) {
    const Number_Reading reading = Read_Decimal(text);
    if (reading.status != Number_Reading::Status::Number) return std::nullopt;
    return reading.value;
}

Parsed_Command_Line Bad_Usage(const std::string& reason) {
    Parsed_Command_Line parsed;
    parsed.exit_status = 2;
    parsed.output = "kiravo-cli: " + reason + "\nTry 'kiravo-cli --help' for more.\n";
    return parsed;
}

Parsed_Command_Line Bad_Usage(const Cli_Problem& problem) {
    return Bad_Usage(Cli_Text(problem));
}

constexpr int Most_Threads = 4096;

}  // namespace

Parsed_Command_Line Parse_Command_Line(const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Finds the transitions of a recorded signal and the rate of each, as the Kiravo window "
        "does, for every FILE in turn.\n"
        "With no layout option, a file in the capture's own layout (16 header fields, then "
        "time,value records) is read as such; a file plainly in another layout is read in the "
        "layout guessed for it when the guess is sure, and fails with the options to give when "
        "it is not.\n"
        "Exit status: 0 when every file was read, 1 when any failed (the others are still read), "
        "2 for bad usage, 3 when every file was read and any broke a --limit.");
    const QCommandLineOption help_option({"h", "help"}, "Show this help.");
    const QCommandLineOption version_option("version", "Show the version.");
    const QCommandLineOption upper_option("upper", "Upper threshold (4).", "X");
    const QCommandLineOption lower_option("lower", "Lower threshold (1).", "Y");
    const QCommandLineOption falling_option("falling", "Find falling edges instead of rising.");
    const QCommandLineOption multiplier_option(
        "multiplier", "The scaled rate is M divided by the interval (30).", "M");
    const QCommandLineOption header_lines_option("header-lines",
                                                 "Lines of header before the records (0).", "N");
    const QCommandLineOption separator_option(
        "separator", "Column separator: ',' ';' tab or space (runs of spaces and tabs) (',').",
        "SEP");
    const QCommandLineOption decimal_comma_option("decimal-comma",
                                                  "Numbers use the comma as decimal separator.");
    const QCommandLineOption time_column_option("time-column",
                                                "The column of the time, from 1 (1).", "N");
    const QCommandLineOption sample_interval_option(
        "sample-interval", "No time column: record k is at START + k * S.", "S");
    const QCommandLineOption start_option("start", "The time of the first record (0).", "T");
    const QCommandLineOption value_column_option(
        "value-column", "The column of the value, from 1 (the first that is not the time).", "N");
    const QCommandLineOption detect_option(
        "detect",
        "Guess the layout from the file's first 64 KiB; options given override it. Without "
        "any layout option a file that is plainly not a capture is guessed too.");
    const QCommandLineOption rate_file_option(
        "rate-file", "Write NAME_out.csv beside each capture (time,value,raw rate).");
    const QCommandLineOption rate_file_to_option(
        "rate-file-to", "Write the rate file to PATH (a folder with several files).", "PATH");
    const QCommandLineOption threads_option(
        "threads", "Threads that read a file (one per core; 0: the streaming reader alone).", "N");
    const QCommandLineOption json_option("json", "Print one JSON line per file.");
    const QCommandLineOption plot_option(
        "plot", "Draw the rate chart of the one FILE into PATH (.png, .svg or .pdf).", "PATH");
    parser.addOptions({help_option, version_option, upper_option, lower_option, falling_option,
                       multiplier_option, header_lines_option, separator_option,
                       decimal_comma_option, time_column_option, sample_interval_option,
                       start_option, value_column_option, detect_option, rate_file_option,
                       rate_file_to_option, threads_option, json_option, plot_option});
    const QCommandLineOption channel_option = Channel_Option();
    parser.addOption(channel_option);
    const Measure_Command_Line measure_line;
    measure_line.Add_To(parser);
    parser.addOptions(Batch_Command_Line_Options());
    parser.addPositionalArgument("FILE", "A capture to read; - reads standard input.", "FILE...");

    QStringList texts;
    for (const std::string& argument : arguments) texts << From_Bytes(argument);
    if (!parser.parse(texts)) return Bad_Usage(To_Bytes(parser.errorText()));

    Parsed_Command_Line parsed;
    if (parser.isSet(help_option)) {
        parsed.exit_status = 0;
        // The usage line names the program as it is installed, not by the path it was run by.
        QString text = parser.helpText();
        const qsizetype line_end = text.indexOf('\n');
        text.replace(0, line_end, "Usage: kiravo-cli [options] FILE...");
        parsed.output = text.toStdString();
        return parsed;
    }
    if (parser.isSet(version_option)) {
        parsed.exit_status = 0;
        parsed.output = std::string("kiravo-cli ") + KIRAVO_VERSION + "\n";
        return parsed;
    }

    Cli_Options& options = parsed.options;
    const auto value_of = [&parser](const QCommandLineOption& option) {
        return To_Bytes(parser.value(option));
    };
    // The settings stay texts, as the window hands them to the run; they are checked here so
    // that a typing error reads no file at all.
    const std::pair<const QCommandLineOption*, std::string*> setting_texts[] = {
        {&upper_option, &options.settings.upper_threshold},
        {&lower_option, &options.settings.lower_threshold},
        {&multiplier_option, &options.settings.multiplier},
    };
    for (const auto& [option, text] : setting_texts) {
        if (!parser.isSet(*option)) continue;
        *text = value_of(*option);
        if (!Read_Number(*text)) {
            return Bad_Usage(Message_Of({.cause = Failure_Cause::Option_Not_A_Number,
                                         .name = "--" + option->names().constFirst().toStdString(),
                                         .field_text = *text,
                                         .part = "2.5"}));
        }
    }
    options.run.user_decimal_point = '.';
    if (parser.isSet(falling_option)) options.settings.polarity = Edge_Polarity::Falling;

    Layout_Choices& choices = options.layout_choices;
    const auto whole_number = [&](const QCommandLineOption& option, int least, int most,
                                  std::optional<int>& out) -> std::optional<std::string> {
        if (!parser.isSet(option)) return std::nullopt;
        const std::string text = value_of(option);
        out = Read_Whole_Number(text, least, most);
        if (out) return std::nullopt;
        return Message_Of({.cause = Failure_Cause::Option_Not_Whole,
                           .name = "--" + option.names().constFirst().toStdString(),
                           .field_text = text,
                           .figures = Figures_Of(least, most)});
    };
    std::optional<int> threads;
    if (const auto problem = whole_number(threads_option, 0, Most_Threads, threads)) {
        return Bad_Usage(*problem);
    }
    const std::pair<const QCommandLineOption*, Layout_Option> layout_options[] = {
        {&header_lines_option, Layout_Option::Header_Lines},
        {&separator_option, Layout_Option::Separator},
        {&time_column_option, Layout_Option::Time_Column},
        {&value_column_option, Layout_Option::Value_Column},
        {&sample_interval_option, Layout_Option::Sample_Interval},
        {&start_option, Layout_Option::Start},
    };
    for (const auto& [option, layout_option] : layout_options) {
        if (!parser.isSet(*option)) continue;
        const std::string problem = Read_Layout_Option(layout_option, value_of(*option), choices);
        if (!problem.empty()) return Bad_Usage(problem);
    }
    choices.decimal_comma = parser.isSet(decimal_comma_option);
    if (const std::string problem = Layout_Choices_Problem(choices, parser.isSet(detect_option));
        !problem.empty()) {
        return Bad_Usage(problem);
    }
    const Channel_Choice channel = Read_Channel_Option(parser, channel_option);
    if (channel.problem) return Bad_Usage(*channel.problem);
    options.run.channel = channel.channel;
    options.detect = parser.isSet(detect_option);
    if (!options.detect) options.run.layout = choices.Apply_To(Capture_Layout());
    if (auto problem = measure_line.Read(parser, options.run.measure, options.measure_shown)) {
        return Bad_Usage(*problem);
    }
    options.run.threads = threads ? static_cast<unsigned>(*threads)
                                  : std::max(1U, std::thread::hardware_concurrency());
    options.json = parser.isSet(json_option);
    options.settings.rate_file = parser.isSet(rate_file_option);
    if (parser.isSet(rate_file_to_option)) {
        options.rate_file_to = value_of(rate_file_to_option);
        if (options.settings.rate_file) {
            return Bad_Usage({.cause = Cli_Cause::Rate_File_Twice});
        }
        if (options.rate_file_to.empty()) {
            return Bad_Usage({.cause = Cli_Cause::Needs_A_Path, .option = "--rate-file-to"});
        }
        options.settings.rate_file = true;
    }

    if (parser.isSet(plot_option)) {
        options.plot_path = value_of(plot_option);
        if (!Is_Plot_Form(options.plot_path)) {
            return Bad_Usage({.cause = Cli_Cause::Plot_Form, .text = options.plot_path});
        }
    }
    for (const QString& file : parser.positionalArguments())
        options.files.push_back(To_Bytes(file));
    if (auto problem = Read_Batch_Options(parser, options)) {
        return Bad_Usage(*problem);
    }
    if (options.files.empty()) return Bad_Usage({.cause = Cli_Cause::No_File});
    if (!options.plot_path.empty() && options.files.size() != 1) {
        return Bad_Usage({.cause = Cli_Cause::One_File_Only,
                          .option = "--plot",
                          .text = "draws the chart",
                          .count = static_cast<std::int64_t>(options.files.size())});
    }
    if (auto problem = Measure_Usage_Problem(options)) return Bad_Usage(*problem);
    const auto stdin_count = std::count(options.files.begin(), options.files.end(), Stdin_Name);
    if (stdin_count > 1) return Bad_Usage({.cause = Cli_Cause::Stdin_Twice});
    std::error_code not_a_folder;
    if (options.files.size() > 1 && !options.rate_file_to.empty() &&
        !std::filesystem::is_directory(options.rate_file_to, not_a_folder)) {
        return Bad_Usage(
            {.cause = Cli_Cause::Rate_File_To_Not_A_Folder, .text = options.rate_file_to});
    }
    if (stdin_count == 1 && parser.isSet(rate_file_option)) {
        return Bad_Usage({.cause = Cli_Cause::Stdin_Without_Rate_File_Name});
    }
    return parsed;
}

}  // namespace kiravo
