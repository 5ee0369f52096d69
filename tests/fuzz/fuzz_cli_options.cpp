// Fuzzes kiravo-cli's command line: random argument lists go to the same parser the program
// runs. A crash is a finding, and so is any of these:
// - the parser ends the program with another status than 0 (help, version) or 2 (bad usage),
//   or without saying why;
// - bad usage keeps a file to read (nothing may be read after a usage error);
// - an accepted command line has no file, a file name that is not byte for byte one of the
//   arguments, standard input twice, a setting text that the run itself cannot read as a
//   number, a thread count beyond the limit, a rate file that was not asked for, or (without
//   --detect) a layout that cannot be read;
// - the same arguments parsed twice give another result.
//
// Input: the arguments after the program's name, each ended by a NUL byte (as argv cannot hold
// one); at most 64 of them. An argument whose first byte is 1 to 20 starts with that option's
// name instead (so "\x03=2" is "--upper=2"), which lets the fuzzer reach past the names.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/read/layout.h"
#include "cli/cli_options.h"

namespace {

constexpr std::size_t Most_Arguments = 64;

constexpr const char* Option_Names[] = {
    "--help",
    "--version",
    "--upper",
    "--lower",
    "--falling",
    "--multiplier",
    "--header-lines",
    "--separator",
    "--decimal-comma",
    "--time-column",
    "--sample-interval",
    "--start",
    "--value-column",
    "--detect",
    "--rate-file",
    "--rate-file-to",
    "--threads",
    "--json",
    "--plot",
    "--",
};

std::vector<std::string> Arguments_Of(std::string_view bytes) {
    std::vector<std::string> arguments{"kiravo-cli"};
    while (!bytes.empty() && arguments.size() <= Most_Arguments) {
        const std::size_t end = std::min(bytes.find('\0'), bytes.size());
        std::string argument(bytes.substr(0, end));
        const auto first = argument.empty() ? 0U : static_cast<unsigned char>(argument[0]);
        if (first >= 1 && first <= std::size(Option_Names)) {
            argument.replace(0, 1, Option_Names[first - 1]);
        }
        arguments.push_back(std::move(argument));
        bytes.remove_prefix(std::min(bytes.size(), end + 1));
    }
    return arguments;
}

bool Same(const kiravo::Parsed_Command_Line& a, const kiravo::Parsed_Command_Line& b) {
    const kiravo::Cli_Options& x = a.options;
    const kiravo::Cli_Options& y = b.options;
    return a.exit_status == b.exit_status && a.output == b.output && x.files == y.files &&
           x.detect == y.detect && x.json == y.json && x.rate_file_to == y.rate_file_to &&
           x.plot_path == y.plot_path && x.run.layout == y.run.layout &&
           x.run.threads == y.run.threads &&
           x.settings.upper_threshold == y.settings.upper_threshold &&
           x.settings.lower_threshold == y.settings.lower_threshold &&
           x.settings.multiplier == y.settings.multiplier &&
           x.settings.polarity == y.settings.polarity &&
           x.settings.rate_file == y.settings.rate_file;
}

bool Run_Reads_Number(const std::string& text) {
    try {
        (void)kiravo::Read_Setting_Number(text, "setting", '.');
        return true;
    } catch (const kiravo::Analysis_Error&) {
        return false;
    }
}

void Check_Ending(const kiravo::Parsed_Command_Line& parsed) {
    const int status = *parsed.exit_status;
    if (status != 0 && status != 2) __builtin_trap();
    if (!parsed.options.files.empty()) __builtin_trap();  // nothing is read
    if (parsed.output.empty() || parsed.output.back() != '\n') __builtin_trap();
    const std::string_view output = parsed.output;
    if (status == 2 && output.rfind("kiravo-cli: ", 0) != 0) __builtin_trap();
    if (status == 0 && output.rfind("Usage: kiravo-cli", 0) != 0 &&
        output.rfind("kiravo-cli ", 0) != 0) {
        __builtin_trap();
    }
}

void Check_Accepted(const kiravo::Parsed_Command_Line& parsed,
                    const std::vector<std::string>& arguments) {
    const kiravo::Cli_Options& options = parsed.options;
    if (options.files.empty()) __builtin_trap();
    for (const std::string& file : options.files) {
        if (std::find(arguments.begin() + 1, arguments.end(), file) == arguments.end()) {
            __builtin_trap();
        }
    }
    if (std::count(options.files.begin(), options.files.end(), kiravo::Stdin_Name) > 1) {
        __builtin_trap();
    }
    // The parser checks the settings so that a typing error reads nothing: what it lets
    // through, the run must read as well.
    for (const std::string* text :
         {&options.settings.upper_threshold, &options.settings.lower_threshold,
          &options.settings.multiplier}) {
        if (!Run_Reads_Number(*text)) __builtin_trap();
    }
    if (options.run.threads > 4096) __builtin_trap();
    // The measurements the parser lets through, the run takes as well.
    if (!kiravo::Measure_Options_Problem(options.run.measure).empty()) __builtin_trap();
    if (!options.detect && !kiravo::Layout_Problem(options.run.layout).empty()) __builtin_trap();
    // A rate file is written only when one was asked for.
    const bool rate_file_asked =
        std::any_of(arguments.begin() + 1, arguments.end(), [](const std::string& argument) {
            return argument.find("rate-file") != std::string::npos;
        });
    if (options.settings.rate_file && !rate_file_asked) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        Arguments_Of(std::string_view(reinterpret_cast<const char*>(data), size));
    const kiravo::Parsed_Command_Line parsed = kiravo::Parse_Command_Line(arguments);
    if (parsed.exit_status) {
        Check_Ending(parsed);
    } else {
        Check_Accepted(parsed, arguments);
    }
    if (!Same(parsed, kiravo::Parse_Command_Line(arguments))) __builtin_trap();
    return 0;
}
