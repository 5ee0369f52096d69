// Runs the processing run headless on one capture, as the window would, and times it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/extract_transitions.h"
#include "analysis/measurement.h"
#include "analysis/read/layout_options.h"
#include "analysis/run_statistics.h"
#include "bench/bench_host.h"

namespace {

int Usage() {
    std::cerr << "usage: kiravo-bench [--upper TEXT] [--lower TEXT] [--falling] "
                 "[--multiplier TEXT] [--rate-file] [--measure] [--gap K] [--split-at-gaps] "
                 "[--threads N] [--chunk-kib N] "
                 "[--repeat N] "
                 "[--header-lines N --separator ,|;|tab|space --decimal-comma --time-column N "
                 "| --sample-interval S --start T, --value-column N] CAPTURE\n"
                 "  any of the layout options reads one record a line\n"
                 "  --threads 0 reads with the streaming reader alone, as for a pipe\n"
                 "  --chunk-kib sets the size of the pieces the threads read\n"
                 "  --measure turns every measurement on (qualification, interpolated crossings,\n"
                 "    pulses per revolution, both edges, jitter, percentiles and a histogram)\n"
                 "  --gap K and --split-at-gaps track the gaps in time, as kiravo-cli's do\n";
    return 2;
}

// The layout options, named as kiravo-cli names them.
std::optional<kiravo::Layout_Option> Layout_Option_Named(std::string_view arg) {
    using kiravo::Layout_Option;
    for (const Layout_Option option :
         {Layout_Option::Header_Lines, Layout_Option::Separator, Layout_Option::Time_Column,
          Layout_Option::Sample_Interval, Layout_Option::Start, Layout_Option::Value_Column}) {
        if (arg == kiravo::Layout_Option_Name(option)) return option;
    }
    return std::nullopt;
}

bool Read_Count(const char* text, long& out, long least = 1) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= least && out <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, which the run reports, instead of
    // the signal ending the process with half a line written.
    std::signal(SIGXFSZ, SIG_IGN);
    kiravo::Run_Settings settings;
    long repeat = 1;
    long threads = 1;
    long chunk_kib = 0;
    bool measure = false;
    std::optional<double> gap_factor;
    bool split_at_gaps = false;
    std::string capture;
    kiravo::Layout_Choices choices;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--upper" && has_value) {
            settings.upper_threshold = argv[++i];
        } else if (arg == "--lower" && has_value) {
            settings.lower_threshold = argv[++i];
        } else if (arg == "--multiplier" && has_value) {
            settings.multiplier = argv[++i];
        } else if (arg == "--falling") {
            settings.polarity = kiravo::Edge_Polarity::Falling;
        } else if (arg == "--measure") {
            measure = true;
        } else if (arg == "--gap" && i + 1 < argc) {
            gap_factor = std::strtod(argv[++i], nullptr);
            if (!(gap_factor >= 1.0)) return Usage();
        } else if (arg == "--split-at-gaps") {
            split_at_gaps = true;
        } else if (arg == "--rate-file") {
            settings.rate_file = true;
        } else if (arg == "--threads" && has_value) {
            if (!Read_Count(argv[++i], threads, 0)) return Usage();
        } else if (arg == "--chunk-kib" && has_value) {
            if (!Read_Count(argv[++i], chunk_kib)) return Usage();
        } else if (arg == "--repeat" && has_value) {
            if (!Read_Count(argv[++i], repeat)) return Usage();
        } else if (const auto option = Layout_Option_Named(arg); option && has_value) {
            const std::string problem = kiravo::Read_Layout_Option(*option, argv[++i], choices);
            if (!problem.empty()) {
                std::cerr << "kiravo-bench: " << problem << '\n';
                return Usage();
            }
        } else if (arg == "--decimal-comma") {
            choices.decimal_comma = true;
        } else if (arg == "--") {
            if (i + 2 != argc) return Usage();
            capture = argv[++i];
        } else if (arg.starts_with('-') || !capture.empty()) {
            return Usage();  // an unknown option, or a second capture
        } else {
            capture = std::string(arg);
        }
    }
    if (capture.empty()) return Usage();
    if (const std::string problem = kiravo::Layout_Choices_Problem(choices, false);
        !problem.empty()) {
        std::cerr << "kiravo-bench: " << problem << '\n';
        return Usage();
    }
    kiravo::Run_Options options;
    options.threads = static_cast<unsigned>(threads);  // 0: the streaming reader alone
    options.layout = choices.Apply_To(kiravo::Capture_Layout());
    // Settings on a command line are read with the period, as kiravo-cli reads them: the
    // environment's locale is then not looked at (which takes a new process 0.3 to 0.6 ms).
    options.user_decimal_point = '.';
    if (chunk_kib > 0) options.chunk_bytes = static_cast<std::size_t>(chunk_kib) << 10;
    kiravo::Measure_Report report;
    volatile std::size_t figures_made = 0;  // so that the figures are made
    if (measure) {
        // Every test made on every transition; bounds wide enough to let the signal's through.
        options.measure.holdoff = 1e-9;
        options.measure.max_rate = 1e12;
        options.measure.min_rate = 1e-12;
        options.measure.max_step_percent = 1e6;
        options.measure.crossing = kiravo::Measure_Options::Crossing::Interpolate;
        options.measure.pulses_per_rev = 2;
        options.measure.both_edges = true;
        options.measure_report = &report;
    }
    options.measure.gap_factor = gap_factor;
    options.measure.split_at_gaps = split_at_gaps;
    if (gap_factor || split_at_gaps) options.measure_report = &report;

    for (long run = 0; run < repeat; ++run) {
        kiravo::Bench_Host host;
        const auto start = std::chrono::steady_clock::now();
        kiravo::Run_Summary summary;
        try {
            summary = kiravo::Extract_Transitions(capture, settings, host, options);
            if (measure) {
                // kiravo-cli's figures beside the run's, from the rates the host kept.
                const auto percentiles = kiravo::Compute_Rate_Percentiles(host.Rates());
                const auto histogram = kiravo::Compute_Rate_Histogram(host.Rates(), 50);
                figures_made = figures_made + histogram.counts.size() + (percentiles.p1 ? 1 : 0);
            }
        } catch (const kiravo::Analysis_Error& error) {
            std::cerr << error.what() << '\n';
            return 1;
        } catch (const std::bad_alloc&) {
            std::cerr << kiravo::Message_Of(
                             {.cause = kiravo::Failure_Cause::Out_Of_Memory, .file = capture})
                      << '\n';
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mb_per_s =
            seconds > 0 ? static_cast<double>(summary.bytes) / 1e6 / seconds : 0;
        // What the reading did, after the figures that scripts read: the threads that read
        // pieces, the pieces joined as read and read again, the streaming reader's reads.
        const kiravo::Reading_Counts& reading = summary.reading;
        std::printf(
            "transitions=%lld records=%lld bytes=%llu seconds=%.6f mb_per_s=%.1f threads=%u "
            "threads_not_had=%u pieces=%lld read_again=%lld stream_reads=%lld\n",
            static_cast<long long>(summary.transitions), static_cast<long long>(summary.records),
            static_cast<unsigned long long>(summary.bytes), seconds, mb_per_s, reading.threads,
            reading.threads_not_had, static_cast<long long>(reading.pieces),
            static_cast<long long>(reading.pieces_read_again),
            static_cast<long long>(reading.stream_reads));
    }
    return 0;
}
