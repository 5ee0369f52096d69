#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/core/signal_outline.h"
#include "analysis/detect/measure_options.h"
#include "analysis/drive/reading_counts.h"
#include "analysis/read/layout.h"
#include "analysis/run_host.h"
#include "analysis/run_settings.h"

namespace kiravo {

// What a capture is: "csv" for text (every layout), else its binary format ("wav", "flac",
// "lecroy-trc", ...), with the channel read (from 1; 0 for text, which has columns instead).
struct Capture_Kind {
    std::string format = "csv";
    int channel = 0;
};
struct Measure_Report;

struct Run_Summary {
    std::int64_t transitions = 0;
    std::int64_t records = 0;
    std::uint64_t bytes = 0;
    // Record fields that were not numbers and so read as 0 (the capture's own layout allows
    // them), and the first record that held one (0: none).
    std::int64_t non_numeric_fields = 0;
    std::int64_t first_non_numeric_record = 0;
    Capture_Kind kind;
    // How a text capture was read (pieces, reads, fallbacks); all 0 for a binary capture.
    Reading_Counts reading;
};

struct Run_Options {
    std::uint64_t progress_interval_bytes = std::uint64_t{4} << 20;
    char user_decimal_point = 0;  // 0: the environment's locale
    // Threads that scan the records; 0 reads them with the streaming reader alone (pipes and
    // devices always are). Every count gives the same results.
    unsigned threads = 1;
    std::size_t chunk_bytes = std::size_t{256} << 10;
    std::size_t read_ahead_bytes = std::size_t{4} << 10;
    // What the streaming reader asks of the system per read (a pipe gives what it has), also
    // where it reads on for the parallel reader.
    std::size_t stream_read_bytes = std::size_t{256} << 10;
    Layout layout = Capture_Layout();
    // When given, chooses the layout in place of `layout` from the capture's first
    // Detection_Bytes, read from the capture itself (a pipe too, whose reading then begins
    // with them again). May throw Analysis_Error; a layout it gives that cannot be read fails
    // the run as `layout` would.
    std::function<Layout(std::string_view start)> layout_from_start;
    // Where the rate file goes when one is asked for; empty: beside the capture, by its name.
    std::string rate_file_path;
    // When given, filled with the run's signal (value against time) as it is read.
    Signal_Outline* outline = nullptr;
    // The channel of a binary capture to read, from 1; 0: none asked for (the first).
    int channel = 0;
    // When given, told the capture's kind as soon as it is known (before any failure of its
    // samples).
    Capture_Kind* kind = nullptr;
    // Measurements beyond one rate per transition; the defaults make none. Bad values fail
    // the run before the capture is opened (Analysis_Error, Not_A_Number).
    Measure_Options measure;
    // When given, filled with what the measurements found (as far as the run went).
    Measure_Report* measure_report = nullptr;
};

// One processing run over one capture: converts the multiplier, opens the capture (and creates
// the rate file when asked) and tells the host it has started, checks that the capture holds
// its header and two records and tells it the records are ready, feeds every record to the
// detector, writes a rate line for every transition after the first and tells the host of each
// transition, closes its files and tells the host it has finished.
// Any failure is told to the host (Run_Failed) and thrown as Analysis_Error, after the files
// are closed; a rate file keeps its complete lines. What the host was told before the failure
// stays as it is.
Run_Summary Extract_Transitions(const std::string& in_file_name, const Run_Settings& settings,
                                Run_Host& host, const Run_Options& options = {});

}  // namespace kiravo
