// Fuzzes layout detection on random starts of files. A crash (or an exception: detection never
// throws) is a finding, and so is any of these:
// - the same bytes guessed twice give another guess (detection is a pure function of the start);
// - a guess that says it is sure gives a layout, or a line layout, that cannot be read, or names
//   a time or value column that its data lines do not have;
// - a guess given the fields a sure guess found finds the same layout;
// - a guess that is not sure does not say why;
// - the start cut at the detection limit gives another guess than the whole input;
// - the run, given a sure guess's layout and the same bytes as a file, fails on the reading (a
//   bad record or layout, data that ends early, a number out of range) or reads another number
//   of records than the guess saw data lines. Faults of the data themselves (two transitions at
//   one time, a rate out of range) may still end the run.
//
// Input: the start of a file, as it is.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"
#include "analysis/read/layout.h"
#include "analysis/read/layout_detection.h"
#include "tests/fuzz/quiet_host.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

bool Same(const kiravo::Layout_Guess& a, const kiravo::Layout_Guess& b) {
    return a.layout == b.layout && a.as_lines == b.as_lines && a.sure == b.sure &&
           a.reason == b.reason && a.columns == b.columns && a.data_lines == b.data_lines &&
           a.column_names == b.column_names;
}

// The columns a line layout names are among the columns the guess found.
bool Columns_Fit(const kiravo::Layout& layout, int columns) {
    if (layout.records != kiravo::Layout::Records::Lines) return true;
    return layout.value_column >= 1 && layout.value_column <= columns && layout.time_column >= 0 &&
           layout.time_column <= columns;
}

void Check_Sure_Guess(const kiravo::Layout_Guess& guess) {
    if (!kiravo::Layout_Problem(guess.layout).empty()) __builtin_trap();
    if (!kiravo::Layout_Problem(guess.as_lines).empty()) __builtin_trap();
    if (guess.as_lines.records != kiravo::Layout::Records::Lines) __builtin_trap();
    if (guess.columns < 1 || guess.data_lines < 1) __builtin_trap();
    if (!Columns_Fit(guess.layout, guess.columns)) __builtin_trap();
    if (!Columns_Fit(guess.as_lines, guess.columns)) __builtin_trap();
    if (guess.reason.empty()) __builtin_trap();
}

void Check_Run_Reads_Sure_Guess(std::string_view start, const kiravo::Layout_Guess& guess) {
    static const kiravo::fuzz::Scratch_Folder scratch("detect");
    const std::string path = scratch.Path() + "/capture.csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(start.data(), static_cast<std::streamsize>(start.size()));
    }
    kiravo::Run_Options options;
    options.layout = guess.layout;
    options.user_decimal_point = '.';
    options.threads = 0;
    kiravo::fuzz::Quiet_Host host;
    try {
        const kiravo::Run_Summary summary =
            kiravo::Extract_Transitions(path, kiravo::Run_Settings{}, host, options);
        if (summary.records != guess.data_lines) __builtin_trap();
    } catch (const kiravo::Analysis_Error& error) {
        using Kind = kiravo::Analysis_Error::Kind;
        switch (error.kind()) {
            case Kind::Zero_Interval:
            case Kind::Rate_Overflow:
                break;
            default:
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view start(reinterpret_cast<const char*>(data), size);
    const kiravo::Layout_Guess guess = kiravo::Detect_Layout(start);
    // A copy in a buffer of its own: a guess may not depend on where the bytes lie.
    const std::string copy(start);
    if (!Same(guess, kiravo::Detect_Layout(copy))) __builtin_trap();

    if (guess.sure) {
        Check_Sure_Guess(guess);
        // The guess looks at the first thousand lines; what lies past them is the run's.
        if (std::count(start.begin(), start.end(), '\n') +
                std::count(start.begin(), start.end(), '\r') <
            1000) {
            Check_Run_Reads_Sure_Guess(start, guess);
        }
    } else if (guess.reason.empty()) {
        __builtin_trap();
    }
    if (guess.sure && guess.layout.records == kiravo::Layout::Records::Lines) {
        kiravo::Layout_Choices given;
        given.header_lines = guess.layout.header_lines;
        given.separator = guess.layout.separator;
        given.decimal_comma = guess.layout.decimal_comma;
        if (kiravo::Detect_Layout(start, given).layout != guess.layout) __builtin_trap();
    }
    if (guess.layout.records == kiravo::Layout::Records::Lines && guess.layout != guess.as_lines) {
        __builtin_trap();  // a line layout is its own line form
    }

    // Bytes past the limit are never looked at: a start padded past it reads as its cut.
    if (size > 0 && (data[0] & 7U) == 0) {
        std::string long_start(copy);
        long_start.resize(kiravo::Detection_Bytes, 'x');
        std::string padded = long_start + "\n1,2\n3,4\n5,6\n7,8\n";
        if (!Same(kiravo::Detect_Layout(long_start + "9"), kiravo::Detect_Layout(padded))) {
            __builtin_trap();
        }
    }
    (void)kiravo::Looks_Like_Other_Layout(start);
    return 0;
}
