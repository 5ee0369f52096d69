#include "cli/file_report.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/extract_transitions.h"
#include "analysis/read/layout_detection.h"
#include "cli/cli_host.h"
#include "cli/cli_problem.h"
#include "cli/json_text.h"
#include "cli/output_targets.h"

namespace kiravo {

namespace {

constexpr const char* Stdin_Path = "/dev/stdin";

// The analysis names its file in its messages; standard input is called what the user typed.
std::string Named_For_User(std::string message, const std::string& file) {
    if (file != Stdin_Name) return message;
    const std::string quoted_path = std::string("\"") + Stdin_Path + "\"";
    for (std::size_t at = message.find(quoted_path); at != std::string::npos;
         at = message.find(quoted_path, at)) {
        message.replace(at, quoted_path.size(), "\"-\" (standard input)");
    }
    return message;
}

void Append_Layout(std::string& out, const File_Report& report) {
    const Layout& layout = report.layout;
    const auto number = [&out](const char* key, std::optional<double> value) {
        out += ",\"";
        out += key;
        out += "\":";
        Append_Json_Number(out, value);
    };
    const auto whole = [&out](const char* key, std::optional<int> value) {
        out += ",\"";
        out += key;
        out += "\":";
        out += value ? std::to_string(*value) : std::string("null");
    };
    out += "{\"records\":";
    if (layout.records == Layout::Records::Field_Pairs) {
        out += "\"field_pairs\"";
        whole("header_fields", layout.header_fields);
    } else {
        out += "\"lines\"";
        whole("header_lines", layout.header_lines);
    }
    out += ",\"separator\":";
    Append_Json_String(out, Separator_Name(layout.separator));
    out += ",\"decimal_comma\":";
    out += layout.decimal_comma ? "true" : "false";
    const bool by_interval = !layout.Has_Time_Column();
    whole("time_column", by_interval ? std::nullopt : std::optional<int>(layout.time_column));
    number("sample_interval",
           by_interval ? std::optional<double>(layout.sample_interval) : std::nullopt);
    number("start", by_interval ? std::optional<double>(layout.start_time) : std::nullopt);
    whole("value_column", layout.value_column);
    out += ",\"detected\":";
    out += report.layout_detected ? "true" : "false";
    if (report.layout_detected) {
        out += ",\"sure\":";
        out += report.detection_sure ? "true" : "false";
        out += ",\"reason\":";
        Append_Json_String(out, report.detection_reason);
    }
    out += '}';
}

void Append_Capture_Kind(std::string& out, const std::optional<Capture_Kind>& kind) {
    out += ",\"format\":";
    if (kind) {
        Append_Json_String(out, kind->format);
    } else {
        out += "null";
    }
    out += ",\"channel\":";
    out += kind && kind->channel > 0 ? std::to_string(kind->channel) : std::string("null");
}

std::string Plain_Number(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

}  // namespace

File_Report Analyse_File(const std::string& file, const Cli_Options& options, Run_Host* listener,
                         const std::string* rate_file_path, bool json_figures) {
    File_Report report;
    report.file = file;
    Run_Options run = options.run;
    report.layout = run.layout;
    const std::string path = file == Stdin_Name ? Stdin_Path : file;
    if (rate_file_path != nullptr) {
        run.rate_file_path = *rate_file_path;
    } else if (!options.rate_file_to.empty()) {
        std::error_code error;
        const bool into_folder = std::filesystem::is_directory(options.rate_file_to, error);
        run.rate_file_path =
            into_folder
                ? (std::filesystem::path(options.rate_file_to) / Rate_File_Name_For_Folder(file))
                      .string()
                : options.rate_file_to;
    }
    // A device such as /dev/zero would be read for ever; a named FILE is a file or a pipe.
    struct stat info {};
    if (file != Stdin_Name && ::stat(path.c_str(), &info) == 0 &&
        (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        report.error = Cli_Text({.cause = Cli_Cause::Is_A_Device, .text = file});
        return report;
    }
    // The guess is made from the start the run reads itself, so standard input and a FIFO are
    // guessed as a file is.
    const Layout_Choices& choices = options.layout_choices;
    const auto use_guess = [&report, &file](const Layout_Guess& guess, bool asked) {
        report.layout_detected = true;
        report.detection_sure = guess.sure;
        report.detection_reason = guess.reason;
        report.layout = guess.layout;
        if (!guess.sure) {
            const std::string doubts = guess.reason.substr(
                guess.reason.rfind("Not sure: ", 0) == 0 ? std::string("Not sure: ").size() : 0);
            throw Analysis_Error(Analysis_Error::Kind::Bad_Layout,
                                 Cli_Text({.cause = Cli_Cause::Guess_Not_Sure,
                                           .text = file,
                                           .other = doubts,
                                           .detect_asked = asked}));
        }
        if (const std::string problem = Layout_Problem(report.layout); !problem.empty()) {
            throw Analysis_Error(
                Analysis_Error::Kind::Bad_Layout,
                Cli_Text(
                    {.cause = Cli_Cause::Guess_Cannot_Be_Read, .text = file, .other = problem}));
        }
        return report.layout;
    };
    if (options.detect) {
        run.layout_from_start = [&](std::string_view start) {
            return use_guess(Detect_Layout(start, choices), true);
        };
    } else if (!choices.Any()) {
        // No layout given: the capture's own, unless the file is plainly in another one.
        run.layout_from_start = [&](std::string_view start) {
            if (Plainly_A_Capture(start)) return Capture_Layout();
            const Layout_Guess guess = Detect_Layout(start);
            if (!Looks_Like_Other_Layout(start, guess)) return Capture_Layout();
            return use_guess(guess, false);
        };
    }
    report.measure.shown = options.measure_shown;
    report.measure.options = options.run.measure;
    if (options.measure_shown) run.measure_report = &report.measure.found;
    Cli_Host host(listener);
    Capture_Kind kind{"", 0};
    run.kind = &kind;
    try {
        const Run_Summary summary = Extract_Transitions(path, options.settings, host, run);
        report.records = summary.records;
        report.transitions = summary.transitions;
        // As the window warns: a capture read with most fields of text is another file, or one
        // in a layout to be given, and its figures are no result.
        if (!report.layout_detected && report.layout == Capture_Layout() &&
            summary.non_numeric_fields > summary.records) {
            report.error = Cli_Text({.cause = Cli_Cause::Not_A_Capture,
                                     .text = file,
                                     .count = summary.non_numeric_fields,
                                     .total = 2 * summary.records,
                                     .record = summary.first_non_numeric_record});
        }
    } catch (const Analysis_Error& error) {
        report.error = Named_For_User(error.what(), file);
        report.records = std::max<std::int64_t>(error.records_before(), 0);
        report.transitions =
            error.transitions_before() >= 0 ? error.transitions_before() : host.Transitions_Seen();
        host.Keep_Through(report.transitions);
    } catch (const std::bad_alloc&) {
        report.error = Message_Of({.cause = Failure_Cause::Out_Of_Memory, .file = file});
        report.transitions = host.Transitions_Seen();
    } catch (const std::exception& error) {
        report.error =
            Cli_Text({.cause = Cli_Cause::Cannot_Read, .text = file, .other = error.what()});
        report.transitions = host.Transitions_Seen();
    }
    if (!kind.format.empty()) report.kind = kind;
    report.rates = Compute_Rate_Statistics(host.Scaled_Rates());
    if (json_figures) Complete_Measure_Figures(report.measure, host.Scaled_Rates());
    if (!options.plot_path.empty()) report.scaled_rates = host.Scaled_Rates();
    return report;
}

std::string Json_Line(const File_Report& report) {
    std::string out = "{\"file\":";
    Append_Json_String(out, report.file);
    out += ",\"records\":";
    out += std::to_string(report.records);
    out += ",\"transitions\":" + std::to_string(report.transitions);
    const Rate_Statistics& rates = report.rates;
    out += ",\"rates\":{\"count\":" + std::to_string(rates.count);
    const std::pair<const char*, std::optional<double>> figures[] = {
        {"min", rates.min},       {"max", rates.max},     {"mean", rates.mean},
        {"median", rates.median}, {"stdev", rates.stdev},
    };
    for (const auto& [key, value] : figures) {
        out += ",\"";
        out += key;
        out += "\":";
        Append_Json_Number(out, value);
    }
    Append_Rate_Percentiles(out, report.measure);
    out += '}';
    Append_Measure_Objects(out, report.measure);
    out += ",\"layout\":";
    // A binary capture's samples come from its format: no text layout was read with.
    if (report.kind && report.kind->format != "csv") {
        out += "null";
    } else {
        Append_Layout(out, report);
    }
    Append_Capture_Kind(out, report.kind);
    out += ",\"error\":";
    if (report.error) {
        Append_Json_String(out, *report.error);
    } else {
        out += "null";
    }
    out += '}';
    return out;
}

std::string Plain_Line(const File_Report& report) {
    std::string line = Printable(report.file) + ": ";
    line += std::to_string(report.records);
    line += " records, " + std::to_string(report.transitions) + " transitions, ";
    if (report.rates.count == 0) {
        line += "no rates";
    } else {
        line += "rate min " + Plain_Number(report.rates.min) + " median " +
                Plain_Number(report.rates.median) + " max " + Plain_Number(report.rates.max);
    }
    line += Plain_Measure_Note(report.measure);
    if (report.error) line += " (failed)";
    return line;
}

}  // namespace kiravo
