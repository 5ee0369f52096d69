#include "cli/batch_options.h"

#include "cli/cli_problem.h"
#include "cli/file_report.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace kiravo {

namespace {

std::string To_Bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The names of a list, one a line or NUL-separated; empty entries are passed over.
std::optional<std::string> Read_Name_List(const std::string& list, bool null_separated,
                                          std::vector<std::string>& files) {
    std::string bytes;
    if (list == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) return Cli_Text({.cause = Cli_Cause::Files_From_Stdin_Unread});
    } else {
        std::ifstream in(list, std::ios::binary);
        if (!in) return Cli_Text({.cause = Cli_Cause::Files_From_Unopened, .text = list});
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Cli_Text({.cause = Cli_Cause::Files_From_Unread, .text = list});
    }
    const char separator = null_separated ? '\0' : '\n';
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = bytes.find(separator, begin);
        if (end == std::string::npos) end = bytes.size();
        if (end > begin) files.push_back(bytes.substr(begin, end - begin));
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace

QList<QCommandLineOption> Batch_Command_Line_Options() {
    return {
        {"recipe", "Take the settings from a recipe (JSON); options given override it.", "FILE"},
        {"files-from", "Read the names of the files from LIST, one a line (-: standard input).",
         "LIST"},
        {"null", "The names in --files-from are separated by NUL bytes (find -print0)."},
        {"summary", "Write one CSV row per file to PATH, in the order given.", "PATH"},
        {"limit",
         "A figure of the JSON that each file must keep within, both ends included; either end "
         "may be left out (rates.mean=1450..1550). Exit status 3 when one is broken.",
         "NAME=LOW..HIGH"},
        {"junit", "Write a JUnit XML report to PATH: a test case per file.", "PATH"},
    };
}

std::vector<std::string> Figure_Names_Of(const Cli_Options& options) {
    File_Report blank;
    blank.measure.shown = options.measure_shown;
    blank.measure.options = options.run.measure;
    // The measurements asked for give their objects even when they find nothing: their
    // figures are there to be limited before any file is read.
    if (options.run.measure.both_edges) blank.measure.found.duty = Duty_Cycle::Figures{};
    if (options.run.measure.Tracks_Gaps()) blank.measure.found.gaps = Measure_Report::Gaps{};
    return Figure_Names(blank);
}

std::optional<std::string> Read_Batch_Options(const QCommandLineParser& parser,
                                              Cli_Options& options) {
    Batch_Options& batch = options.batch;
    std::vector<std::string>& files = options.files;
    batch.recipe = To_Bytes(parser.value("recipe"));
    batch.summary_path = To_Bytes(parser.value("summary"));
    batch.junit_path = To_Bytes(parser.value("junit"));
    if (parser.isSet("summary") && batch.summary_path.empty()) {
        return Cli_Text({.cause = Cli_Cause::Needs_A_Path, .option = "--summary"});
    }
    if (parser.isSet("junit") && batch.junit_path.empty()) {
        return Cli_Text({.cause = Cli_Cause::Needs_A_Path, .option = "--junit"});
    }
    // A limit given again on the same figure replaces the earlier one: the command line's
    // replaces the recipe's.
    const QStringList limits = parser.values("limit");
    const std::vector<std::string> figures =
        limits.isEmpty() ? std::vector<std::string>{} : Figure_Names_Of(options);
    for (const QString& text : limits) {
        Limit_Reading reading = Read_Limit(To_Bytes(text), figures);
        if (!reading.limit) return reading.problem;
        std::erase_if(batch.limits,
                      [&](const Limit& limit) { return limit.name == reading.limit->name; });
        batch.limits.push_back(std::move(*reading.limit));
    }
    if (parser.isSet("null") && !parser.isSet("files-from")) {
        return Cli_Text({.cause = Cli_Cause::Null_Without_Files_From});
    }
    if (parser.isSet("files-from")) {
        const std::string list = To_Bytes(parser.value("files-from"));
        if (list == "-" && std::find(files.begin(), files.end(), "-") != files.end()) {
            return Cli_Text({.cause = Cli_Cause::Files_From_And_Stdin});
        }
        if (auto problem = Read_Name_List(list, parser.isSet("null"), files)) return problem;
    }
    return std::nullopt;
}

}  // namespace kiravo
