// Fuzzes the binary captures: WAV, LeCroy TRC, Tektronix ISF, Keysight BIN, Siglent BIN and the
// sound files libsndfile reads, chosen by their content. A run must end normally or with
// Analysis_Error naming the file; when it ends normally, its transitions must be those of the
// five-record rule applied to every sample's scaled value one by one (what the raw integer
// bounds and the windows across blocks stand in for), the same again on three threads in small
// pieces, and every rate must be finite. With the measurements that look at the samples
// (interpolated crossings, both edges, gaps split at), the edges counted are still the rule's,
// and three threads in small pieces give the same rates, gaps and duty figures as one.
//
// Input: byte 0 chooses the channel (bits 0-1), the polarity (bit 2), the thresholds (bits
// 3-5), the measurements (bit 6) and their gap factor (bit 7: 1, else 10); then the file's
// bytes.
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/extract_transitions.h"
#include "analysis/measurement.h"
#include "analysis/sources/sample_source.h"
#include "analysis/sources/source_choice.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

struct Counting_Host : kiravo::Run_Host {
    void Records_Ready() override { points = 0; }
    void Transition_Found(const kiravo::Run_Transition& transition) override {
        if (!transition.rated) return;
        if (!std::isfinite(transition.scaled_rate)) __builtin_trap();
        ++points;
        rates.push_back(transition.scaled_rate);
    }
    std::int64_t points = 0;
    std::vector<double> rates;
};

// The same figure, bit for bit (a NaN equals itself), or both absent.
bool Same(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

bool Same_Report(const kiravo::Measure_Report& a, const kiravo::Measure_Report& b) {
    if (a.gaps.has_value() != b.gaps.has_value() || a.duty.has_value() != b.duty.has_value()) {
        return false;
    }
    if (a.gaps && (a.gaps->count != b.gaps->count || a.gaps->steps_back != b.gaps->steps_back ||
                   !Same(a.gaps->first_time, b.gaps->first_time))) {
        return false;
    }
    if (a.duty && (a.duty->count != b.duty->count || !Same(a.duty->mean, b.duty->mean) ||
                   !Same(a.duty->high_mean, b.duty->high_mean))) {
        return false;
    }
    return Same(a.jitter.period, b.jitter.period);
}

// Every sample of the source through the rule in doubles: the transitions it gives.
std::int64_t Reference_Transitions(kiravo::Sample_Source& source, kiravo::Thresholds thresholds,
                                   kiravo::Edge_Polarity polarity) {
    std::vector<double> values;
    const kiravo::Source_Info& info = source.Info();
    for (;;) {
        const kiravo::Sample_Block block = source.Next_Block();
        if (block.count == 0) break;
        for (std::size_t k = 0; k < block.count; ++k) {
            double raw = 0;
            switch (info.kind) {
                case kiravo::Sample_Kind::Int8:
                    raw = static_cast<const std::int8_t*>(block.data)[k];
                    break;
                case kiravo::Sample_Kind::Int16:
                    raw = static_cast<const std::int16_t*>(block.data)[k];
                    break;
                case kiravo::Sample_Kind::Int32:
                    raw = static_cast<const std::int32_t*>(block.data)[k];
                    break;
                case kiravo::Sample_Kind::Float32:
                    raw = static_cast<const float*>(block.data)[k];
                    break;
                case kiravo::Sample_Kind::Float64:
                    raw = static_cast<const double*>(block.data)[k];
                    break;
            }
            values.push_back(kiravo::Sample_Value(raw, info));
        }
    }
    std::int64_t transitions = 0;
    for (std::size_t i = 4; i < values.size(); ++i) {
        if (kiravo::Transition_Detector::Completes_Transition(values[i - 4], values[i - 3],
                                                              values[i], thresholds, polarity)) {
            ++transitions;
        }
    }
    return transitions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kiravo::fuzz::Scratch_Folder folder("sources");
    if (size < 1) return 0;
    const unsigned control = data[0];
    const int channel = static_cast<int>(control & 3U);
    const auto polarity =
        (control & 4U) != 0 ? kiravo::Edge_Polarity::Falling : kiravo::Edge_Polarity::Rising;
    static const char* const uppers[] = {"0.3", "4", "0", "1e-3", "-0.5", "100", "0.5", "2"};
    static const char* const lowers[] = {"-0.25", "1", "0", "-1e-3", "-0.6", "-100", "0.5", "-1"};
    const unsigned pick = (control >> 3) & 7U;
    const std::string path = folder.Path() + "/capture.data";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    kiravo::Run_Settings settings;
    settings.upper_threshold = uppers[pick];
    settings.lower_threshold = lowers[pick];
    settings.polarity = polarity;
    kiravo::Run_Options options;
    options.user_decimal_point = '.';
    options.channel = channel;
    options.rate_file_path = folder.Path() + "/rates.csv";
    const bool measured = (control & 64U) != 0;
    kiravo::Measure_Report report;
    if (measured) {
        options.measure.crossing = kiravo::Measure_Options::Crossing::Interpolate;
        options.measure.both_edges = true;
        options.measure.gap_factor = (control & 128U) != 0 ? 1.0 : 10.0;
        options.measure.split_at_gaps = true;
        options.measure_report = &report;
    }
    Counting_Host host;
    kiravo::Run_Summary summary;
    try {
        summary = kiravo::Extract_Transitions(path, settings, host, options);
    } catch (const kiravo::Analysis_Error& error) {
        if (std::string(error.what()).empty()) __builtin_trap();
        return 0;
    }
    if (summary.kind.format == "csv") return 0;
    if (summary.records < 2) __builtin_trap();
    const kiravo::Capture_Source capture(path);
    const auto source = kiravo::Open_Sample_Source(capture, capture.Start(64), channel);
    if (source == nullptr) __builtin_trap();
    const kiravo::Thresholds thresholds{std::stod(uppers[pick]), std::stod(lowers[pick])};
    // Interpolated dating turns away a transition whose crossing is the last one's again, and
    // reports it as rejected; nothing else here rejects.
    const std::int64_t rejected = measured ? report.rejected : 0;
    if (Reference_Transitions(*source, thresholds, polarity) != summary.transitions + rejected)
        __builtin_trap();
    // Splitting at gaps leaves out the rates that would span one.
    if (measured ? host.points > std::max<std::int64_t>(summary.transitions - 1, 0)
                 : host.points != std::max<std::int64_t>(summary.transitions - 1, 0)) {
        __builtin_trap();
    }
    // On three threads in pieces of a few samples: the same.
    options.threads = 3;
    options.chunk_bytes = 16;
    Counting_Host parallel_host;
    kiravo::Measure_Report parallel_report;
    if (measured) options.measure_report = &parallel_report;
    const kiravo::Run_Summary parallel =
        kiravo::Extract_Transitions(path, settings, parallel_host, options);
    if (parallel.transitions != summary.transitions || parallel.records != summary.records ||
        parallel_host.points != host.points) {
        __builtin_trap();
    }
    if (measured && (parallel_host.rates != host.rates || !Same_Report(report, parallel_report))) {
        __builtin_trap();
    }
    return 0;
}
