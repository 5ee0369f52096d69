// Fuzzes the whole headless run: random settings texts, layouts and capture bytes. Every input
// is run by the streaming driver and by the parallel one with one to three threads, reads and
// pieces of 1 byte to 32 KiB; any difference between them, any difference from the reference
// reader of the tests (the kind of error and what its message names, the records, the
// transitions, the rates, the rate file), a rate that is not finite, a rate file line that does
// not read back, or a change to the capture file is a crash.
//
// Input: byte 0 chooses the polarity, the rate file, the threads and the piece size; byte 1 the
// layout; then the upper threshold, lower threshold and multiplier texts, each ended by a
// newline; then the capture's bytes.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/extract_transitions.h"
#include "analysis/output/file_names.h"
#include "tests/fuzz/scratch_folder.h"
#include "tests/support/reference_reader.h"

namespace {

struct Collecting_Host : kiravo::Run_Host {
    void Run_Started(const kiravo::Run_Start& start) override { name = start.file_name; }
    void Records_Ready() override {
        ++records_ready;
        points.clear();
    }
    void Transition_Found(const kiravo::Run_Transition& transition) override {
        if (!transition.rated) return;
        if (!std::isfinite(transition.scaled_rate)) __builtin_trap();
        points.emplace_back(transition.number, transition.scaled_rate);
    }
    void Run_Finished(const kiravo::Run_End& end) override { finished = end.transitions; }

    std::string name;
    int records_ready = 0;
    std::vector<std::pair<std::int64_t, double>> points;
    std::optional<std::int64_t> finished;
};

struct Outcome {
    Collecting_Host host;
    std::string error;
    std::optional<kiravo::Analysis_Error::Kind> error_kind;
    std::int64_t records_before = -1;
    std::string rate_file;
    std::int64_t records = -1;
    std::int64_t transitions = -1;
};

std::string Read_All(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Outcome Run(const std::string& path, const kiravo::Run_Settings& settings,
            const kiravo::Layout& layout, unsigned threads, std::size_t chunk) {
    Outcome outcome;
    kiravo::Run_Options options;
    options.layout = layout;
    options.stream_read_bytes = chunk;
    options.user_decimal_point = '.';
    options.threads = threads;
    options.chunk_bytes = chunk;
    options.read_ahead_bytes = chunk + 3;
    try {
        const kiravo::Run_Summary summary =
            kiravo::Extract_Transitions(path, settings, outcome.host, options);
        outcome.records = summary.records;
        outcome.transitions = summary.transitions;
    } catch (const kiravo::Analysis_Error& error) {
        outcome.error = error.what();
        outcome.error_kind = error.kind();
        outcome.records_before = error.records_before();
    }
    outcome.rate_file = Read_All(kiravo::Rate_File_Path(path));
    return outcome;
}

bool Same(const Outcome& a, const Outcome& b) {
    return a.error == b.error && a.records == b.records && a.rate_file == b.rate_file &&
           a.host.name == b.host.name && a.host.records_ready == b.host.records_ready &&
           a.host.points == b.host.points && a.host.finished == b.host.finished;
}

// Every line: three numbers that read back, CR LF ended.
void Check_Rate_File(const std::string& content) {
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) __builtin_trap();
        std::string_view line(content.data() + start, end - start);
        for (int field = 0; field < 3; ++field) {
            const std::size_t comma = field < 2 ? line.find(',') : line.size();
            if (comma == std::string_view::npos) __builtin_trap();
            const kiravo::Number_Reading reading = kiravo::Read_Decimal(line.substr(0, comma));
            if (reading.status != kiravo::Number_Reading::Status::Number) __builtin_trap();
            line.remove_prefix(std::min(line.size(), comma + 1));
        }
        start = end + 2;
    }
}

// The run as the reference reads the same capture with the same settings; nothing for settings
// or a rate file that the run refused before reading.
void Check_Against_Reference(std::string_view capture, const kiravo::Run_Settings& settings,
                             const kiravo::Layout& layout, const std::string& path,
                             const Outcome& outcome) {
    using Kind = kiravo::Analysis_Error::Kind;
    if (outcome.error_kind == Kind::Not_A_Number || outcome.error_kind == Kind::Bad_Layout ||
        outcome.error_kind == Kind::Rate_File_Failed) {
        return;
    }
    kiravo::test::Reference_Settings reference_settings;
    reference_settings.layout = layout;
    reference_settings.polarity = settings.polarity;
    reference_settings.path = path;
    try {
        reference_settings.thresholds = {
            kiravo::Read_Setting_Number(settings.upper_threshold, "upper", '.'),
            kiravo::Read_Setting_Number(settings.lower_threshold, "lower", '.')};
        reference_settings.multiplier = kiravo::Read_Setting_Number(settings.multiplier, "m", '.');
    } catch (const kiravo::Analysis_Error&) {
        return;
    }
    const kiravo::test::Reference_Result reference =
        kiravo::test::Reference_Run(capture, reference_settings);
    if (reference.error.has_value() != outcome.error_kind.has_value()) __builtin_trap();
    if (reference.error) {
        if (reference.error->kind != *outcome.error_kind) __builtin_trap();
        for (const std::string& named : reference.error->named) {
            if (outcome.error.find(named) == std::string::npos) __builtin_trap();
        }
        if (reference.error->records_before != outcome.records_before) __builtin_trap();
    } else {
        if (reference.Count() != outcome.transitions) __builtin_trap();
        if (static_cast<std::int64_t>(reference.records.size()) != outcome.records) {
            __builtin_trap();
        }
        if (settings.rate_file && reference.rate_file != outcome.rate_file) __builtin_trap();
    }
    if (reference.points != outcome.host.points) __builtin_trap();
}

std::string Take_Line(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('\n'), std::min<std::size_t>(rest.size(), 24));
    std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(rest.size(), end + 1));
    return line;
}

}  // namespace

// The layout the second byte chooses: the capture's own with a header of 16, 0, 3 or 17
// fields, or a line layout of any separator, decimal point, header and columns.
kiravo::Layout Chosen_Layout(std::uint8_t choice) {
    kiravo::Layout layout;
    if ((choice & 1U) == 0) {
        constexpr int Header_Fields[] = {16, 0, 3, 17};
        layout.header_fields = Header_Fields[(choice >> 1) & 3U];
        return layout;
    }
    layout.records = kiravo::Layout::Records::Lines;
    constexpr char Separators[] = {',', ';', '\t', kiravo::Layout::Space_Separator};
    layout.separator = Separators[(choice >> 1) & 3U];
    layout.decimal_comma = (choice & 8U) != 0 && layout.separator != ',';
    layout.header_lines = (choice >> 4) & 3;
    if ((choice & 64U) != 0) {
        layout.time_column = 0;
        layout.sample_interval = 0.001;
        layout.start_time = 1.5;
    } else {
        layout.time_column = (choice & 128U) != 0 ? 3 : 1;
    }
    return layout;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t choice = data[0];
    const kiravo::Layout layout = Chosen_Layout(data[1]);
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    kiravo::Run_Settings settings;
    settings.polarity =
        (choice & 1U) != 0 ? kiravo::Edge_Polarity::Falling : kiravo::Edge_Polarity::Rising;
    settings.rate_file = (choice & 2U) != 0;
    settings.upper_threshold = Take_Line(rest);
    settings.lower_threshold = Take_Line(rest);
    settings.multiplier = Take_Line(rest);
    const unsigned threads = 1 + ((choice >> 2) & 3U) % 3;
    const std::size_t chunk = std::size_t{1} << ((choice >> 4) & 15U);  // 1 byte to 32 KiB
    // (Pieces of the parallel driver and reads of the streaming one alike.)

    static const kiravo::fuzz::Scratch_Folder scratch("capture");
    const std::string& folder = scratch.Path();
    const std::string path = folder + "/capture.csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
    std::remove(kiravo::Rate_File_Path(path).c_str());

    const Outcome reference = Run(path, settings, layout, 0, chunk);
    const Outcome chunked = Run(path, settings, layout, threads, chunk);
    if (!Same(reference, chunked)) __builtin_trap();
    if (Read_All(path) != rest) __builtin_trap();  // the capture is never written
    if (settings.rate_file) Check_Rate_File(reference.rate_file);
    Check_Against_Reference(rest, settings, layout, path, reference);
    return 0;
}
