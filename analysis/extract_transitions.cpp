#include "analysis/extract_transitions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/drive/parallel_driver.h"
#include "analysis/drive/stream_driver.h"
#include "analysis/measurement.h"
#include "analysis/output/file_names.h"
#include "analysis/output/rate_file.h"
#include "analysis/read/layout_detection.h"
#include "analysis/read/piece_joiner.h"
#include "analysis/sources/sample_reading.h"
#include "analysis/sources/source_choice.h"

namespace kiravo {

namespace {

Thresholds Read_Thresholds(const Run_Settings& settings, char decimal_point) {
    // The comparison that meets a bad text first names it: rising compares the lower first.
    Thresholds thresholds;
    if (settings.polarity == Edge_Polarity::Rising) {
        thresholds.lower =
            Read_Setting_Number(settings.lower_threshold, "lower threshold", decimal_point);
        thresholds.upper =
            Read_Setting_Number(settings.upper_threshold, "upper threshold", decimal_point);
    } else {
        thresholds.upper =
            Read_Setting_Number(settings.upper_threshold, "upper threshold", decimal_point);
        thresholds.lower =
            Read_Setting_Number(settings.lower_threshold, "lower threshold", decimal_point);
    }
    return thresholds;
}

double Checked_Rate(double numerator, double interval, std::int64_t n, double time,
                    double last_time, const std::string& path, std::int64_t record) {
    const double rate = numerator / interval;
    if (std::isinf(rate)) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_Overflow,
                             Failure{.cause = Failure_Cause::Rate_Beyond_Range,
                                     .file = path,
                                     .record = record,
                                     .transition = n,
                                     .time = time,
                                     .earlier_time = last_time,
                                     .interval = interval});
    }
    return rate;
}

double Checked_Interval(double time, double last_time, std::int64_t n, const std::string& path,
                        std::int64_t record) {
    const double interval = time - last_time;
    if (interval == 0.0) {
        throw Analysis_Error(Analysis_Error::Kind::Zero_Interval,
                             Failure{.cause = Failure_Cause::Transitions_At_Same_Time,
                                     .file = path,
                                     .record = record,
                                     .transition = n,
                                     .time = time});
    }
    if (std::isinf(interval)) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_Overflow,
                             Failure{.cause = Failure_Cause::Interval_Beyond_Range,
                                     .file = path,
                                     .record = record,
                                     .transition = n,
                                     .time = time,
                                     .earlier_time = last_time});
    }
    return interval;
}

// A capture's own times are finite as read; those made from a start and a sample interval may
// not be.
void Check_Time(double time, std::int64_t n, const std::string& path, std::int64_t record) {
    if (std::isfinite(time)) return;
    throw Analysis_Error(Analysis_Error::Kind::Rate_Overflow,
                         Failure{.cause = Failure_Cause::Transition_Time_Beyond_Range,
                                 .file = path,
                                 .record = record,
                                 .transition = n});
}

// The capture as a file, so that no output of the run may be it; none for a stream.
std::optional<File_Identity> Identity_Of(const Capture_Source& source) {
    if (!source.Is_Regular_File()) return std::nullopt;
    return File_Identity{source.Device(), source.Inode()};
}

// A run on one thread keeps to it; on more, the rate file's writes go beside the reading.
void Create_Rate_File(Rate_File& rate_file, const std::string& path, const Run_Options& options,
                      const std::optional<File_Identity>& capture) {
    rate_file.Create(path,
                     options.threads > 1 ? Rate_File::Writing::In_Background
                                         : Rate_File::Writing::On_Caller_Thread,
                     capture);
}

// The conditions of the thresholds this thread read with last: a batch's captures share them,
// and their bounds are a fixed cost of every run, which small captures feel.
Value_Conditions Conditions_For(const Thresholds& thresholds, Edge_Polarity polarity) {
    struct Last {
        Thresholds thresholds;
        Edge_Polarity polarity;
        Value_Conditions conditions;
    };
    thread_local std::optional<Last> last;
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    if (!last || last->polarity != polarity || !same(last->thresholds.upper, thresholds.upper) ||
        !same(last->thresholds.lower, thresholds.lower)) {
        last.emplace(Last{thresholds, polarity, Value_Conditions(thresholds, polarity)});
    }
    return last->conditions;
}

// Closes the rate file at the run's end: a failure that no line tells came after every record.
void Close_Rate_File(Rate_File& rate_file, const Run_Summary& summary) {
    try {
        rate_file.Close();
    } catch (Analysis_Error& error) {
        if (error.records_before() < 0) {
            error.set_records_before(summary.records);
            error.set_transitions_before(summary.transitions);
        }
        throw;
    }
}

// The thresholds into `thresholds`, or the failure of a text that is no number, for the run to
// throw where its first comparison would be made.
std::exception_ptr Read_Thresholds_Later(const Run_Settings& settings, char decimal_point,
                                         Thresholds& thresholds) {
    try {
        thresholds = Read_Thresholds(settings, decimal_point);
    } catch (const Analysis_Error&) {
        return std::current_exception();
    }
    return nullptr;
}

// Whether the run measures beyond one rate a transition, or reports what measuring found.
bool Measures(const Run_Options& options) {
    return options.measure_report != nullptr || options.measure.Needs_Measurement() ||
           !options.measure.rejected_file.empty();
}

// The rate file's writer is a thread of the run too: where the run's threads would take every
// core, one of them is left to it (on 15 cores, 14 readers and the writer finish sooner than 15
// and the writer, which then waits its turn and ends the run late).
unsigned Reading_Threads(unsigned threads, bool writes_rate_file) {
    // Asked once: the system answers from a file, which a batch of small captures would read
    // for every capture.
    static const unsigned cores = std::thread::hardware_concurrency();
    // More threads than four a core do not read faster; they only take memory.
    threads = std::min(threads, 4 * std::max(cores, 1U));
    if (writes_rate_file && threads > 2 && cores > 2 && threads >= cores) return threads - 1;
    return threads;
}

// Numbers the transitions of a run and sends every one after the first to the rate file and
// the chart, in file order.
class Transition_Emitter {
  public:
    Transition_Emitter(const std::string& path, double multiplier, Rate_File* rate_file,
                       Run_Host& host, Measurement* measurement)
        : path_(path),
          multiplier_(multiplier),
          rate_file_(rate_file),
          host_(host),
          measurement_(measurement) {}

    // `crossing`: a Crossing_Pair from a text capture's joiner, a Crossing_Date from a binary
    // capture's reading (or none).
    template <class Crossing>
    void Emit(const Sample& found, std::int64_t record, const Crossing* crossing,
              Edge_Polarity polarity) {
        try {
            // A measured run may turn the transition away, date it otherwise or measure its
            // rate over another span than the last interval.
            Sample at = found;
            bool rated = count_ >= 1;
            double since = last_time_;
            if (measurement_ != nullptr) {
                const Measurement::Taken taken =
                    measurement_->Take(found, record, crossing, polarity);
                if (taken.rejected_for != nullptr) {
                    host_.Transition_Rejected({taken.time, found.value, taken.rejected_for});
                }
                if (!taken.counts) return;
                at.time = taken.time;
                rated = taken.since.has_value();
                since = taken.since.value_or(0.0);
            }
            const std::int64_t n = ++count_;
            Check_Time(at.time, n, path_, record);
            if (rated) {
                const double interval = Checked_Interval(at.time, since, n, path_, record);
                if (rate_file_ != nullptr) {
                    const double raw_rate =
                        Checked_Rate(1.0, interval, n, at.time, since, path_, record);
                    rate_file_->Write_Record({at.time, at.value, raw_rate}, {record, n});
                }
                host_.Transition_Found(
                    {n, at.time, at.value, true,
                     Checked_Rate(multiplier_, interval, n, at.time, since, path_, record)});
            } else if (n == 1) {
                host_.Transition_Found({n, at.time, at.value, false, 0.0});
            }
            last_time_ = at.time;
        } catch (Analysis_Error& error) {
            // What was read is told by the record that found the transition, on every path;
            // the failing transition is not counted. A rate file's failure names its own: the
            // line it lost may be an earlier transition's.
            if (error.records_before() < 0) {
                error.set_records_before(record);
                error.set_transitions_before(count_ - 1);
            }
            throw;
        }
    }
    std::int64_t Count() const { return count_; }

  private:
    const std::string& path_;
    double multiplier_;
    Rate_File* rate_file_;
    Run_Host& host_;
    Measurement* measurement_;
    std::int64_t count_ = 0;
    double last_time_ = 0.0;
};

// A binary capture's run: the same order, emitter, rate file and host as a text capture's, its
// samples read by their format's source.
Run_Summary Extract_From_Samples(const std::string& in_file_name, Capture_Format format,
                                 const Capture_Source& source, const Run_Settings& settings,
                                 Run_Host& host, const Run_Options& options, double multiplier,
                                 const std::string& rate_path, char decimal_point) {
    const std::optional<File_Identity> capture = Identity_Of(source);
    Rate_File rate_file;
    if (settings.rate_file) Create_Rate_File(rate_file, rate_path, options, capture);
    host.Run_Started({in_file_name, Extract_File_Name(in_file_name)});
    // The header is read where a text capture's is, after the rate file and the title: a
    // header that cannot be read leaves them as a text capture's would.
    const std::unique_ptr<Sample_Source> opened =
        Open_Sample_Source(source, format, options.channel);
    Sample_Source& samples = *opened;
    Run_Summary summary;
    summary.kind = {samples.Info().format, samples.Info().channel};
    if (options.kind != nullptr) *options.kind = summary.kind;
    Thresholds thresholds;
    const std::exception_ptr threshold_failure =
        Read_Thresholds_Later(settings, decimal_point, thresholds);
    if (options.outline != nullptr) options.outline->Clear();
    Sample_Reading_Options reading;
    reading.both_edges = options.measure.both_edges;
    if (options.measure.crossing == Measure_Options::Crossing::Interpolate) {
        reading.crossing_level = Crossing_Level(options.measure, thresholds);
    }
    std::optional<Measurement> measurement;
    if (Measures(options)) {
        measurement.emplace(options.measure, multiplier, options.measure_report, capture);
        measurement->Set_Polarity(settings.polarity);
        if (reading.crossing_level) measurement->Set_Crossing_Level(*reading.crossing_level);
        reading.gaps = measurement->Gaps();
    }
    Transition_Emitter emitter(in_file_name, multiplier, settings.rate_file ? &rate_file : nullptr,
                               host, measurement ? &*measurement : nullptr);
    Sample_Reading_Callbacks callbacks;
    callbacks.on_transition = [&emitter](const Sample& at, std::int64_t record,
                                         Edge_Polarity polarity, const Crossing_Date* crossing) {
        emitter.Emit(at, record, crossing, polarity);
    };
    callbacks.on_ready = [&host, &threshold_failure] {
        host.Records_Ready();
        if (threshold_failure) std::rethrow_exception(threshold_failure);
    };
    const std::uint64_t sample_bytes = Sample_Bytes(samples.Info().kind);
    callbacks.on_progress = [&host, sample_bytes](std::uint64_t done, std::uint64_t all) {
        if (!host.Progress_Made(done * sample_bytes, all * sample_bytes)) {
            throw Analysis_Error(Analysis_Error::Kind::Cancelled,
                                 Failure{.cause = Failure_Cause::Cancelled});
        }
    };
    try {
        reading.threads = Reading_Threads(options.threads, settings.rate_file);
        // Binary pieces cost nothing to split: four times a text piece keeps the joining rare.
        reading.piece_bytes = 4 * options.chunk_bytes;
        summary.records = Read_Samples(samples, in_file_name, thresholds, settings.polarity,
                                       callbacks, options.outline, reading);
    } catch (Analysis_Error& error) {
        if (measurement) measurement->Finish(true);
        if (error.transitions_before() < 0) error.set_transitions_before(emitter.Count());
        throw;
    }
    summary.bytes = source.Is_Regular_File() ? source.Size() : 0;
    summary.transitions = emitter.Count();
    if (measurement) measurement->Finish(false);
    if (settings.rate_file) Close_Rate_File(rate_file, summary);
    host.Run_Finished({summary.transitions, summary.records});
    return summary;
}

Run_Summary Run_Extraction(const std::string& in_file_name, const Run_Settings& settings,
                           Run_Host& host, const Run_Options& options) {
    const char decimal_point =
        options.user_decimal_point != 0 ? options.user_decimal_point : User_Decimal_Point();
    const double multiplier = Read_Setting_Number(settings.multiplier, "multiplier", decimal_point);
    if (const std::string problem = Measure_Options_Problem(options.measure); !problem.empty()) {
        throw Analysis_Error(Analysis_Error::Kind::Not_A_Number, problem);
    }
    if (options.measure.level || options.measure.both_edges) {
        // Thresholds that are not numbers fail later, where the run always fails them.
        std::optional<Thresholds> given;
        try {
            given = Read_Thresholds(settings, decimal_point);
        } catch (const Analysis_Error&) {
        }
        if (given) {
            for (const std::string& problem : {Level_Problem(options.measure, *given),
                                               Both_Edges_Problem(options.measure, *given)}) {
                if (!problem.empty()) {
                    throw Analysis_Error(Analysis_Error::Kind::Not_A_Number, problem);
                }
            }
        }
    }
    // The rule fails on a short path whether or not a rate file is asked for.
    const std::string default_rate_path = Rate_File_Path(in_file_name);
    const std::string& rate_path =
        options.rate_file_path.empty() ? default_rate_path : options.rate_file_path;
    const auto check_layout = [](const Layout& layout) {
        if (const std::string problem = Layout_Problem(layout); !problem.empty()) {
            throw Analysis_Error(Analysis_Error::Kind::Bad_Layout, problem);
        }
    };
    if (!options.layout_from_start) check_layout(options.layout);

    const auto progress = [&host](std::uint64_t consumed, std::uint64_t size) {
        if (!host.Progress_Made(consumed, size)) {
            throw Analysis_Error(Analysis_Error::Kind::Cancelled,
                                 Failure{.cause = Failure_Cause::Cancelled});
        }
    };
    const Capture_Source source(in_file_name);
    // The format is told by the first bytes; a stream is looked at no further than its
    // detection asks, and its reading begins with them again.
    constexpr std::size_t Format_Bytes = 64;
    const bool stream_detected = options.layout_from_start && !source.Is_Regular_File();
    const std::string_view first_bytes =
        source.Start(stream_detected ? Detection_Bytes : Format_Bytes);
    // What the capture is, told before its source opens, so that a failure says it too.
    if (options.kind != nullptr) {
        *options.kind = Capture_Kind{Format_Name(first_bytes), 0};
        if (options.kind->format != "csv") options.kind->channel = std::max(options.channel, 1);
    }
    if (const Capture_Format format = Choose_Format(source, first_bytes, options.channel);
        format != Capture_Format::Text) {
        return Extract_From_Samples(in_file_name, format, source, settings, host, options,
                                    multiplier, rate_path, decimal_point);
    }
    const Layout layout = options.layout_from_start
                              ? options.layout_from_start(
                                    stream_detected ? first_bytes : source.Start(Detection_Bytes))
                              : options.layout;
    if (options.layout_from_start) check_layout(layout);
    const std::optional<File_Identity> capture = Identity_Of(source);
    std::optional<Measurement> measurement;
    if (Measures(options)) {
        measurement.emplace(options.measure, multiplier, options.measure_report, capture);
    }
    Rate_File rate_file;
    if (settings.rate_file) Create_Rate_File(rate_file, rate_path, options, capture);
    host.Run_Started({in_file_name, Extract_File_Name(in_file_name)});

    // A threshold that is not a number fails at the first comparison, which comes once the
    // capture has shown its header and two records and the chart is reset: the reading goes
    // that far with any thresholds.
    Thresholds thresholds;
    const std::exception_ptr threshold_failure =
        Read_Thresholds_Later(settings, decimal_point, thresholds);
    // Both edges read with the rising conditions, which tell the falling windows too.
    const bool both_edges = options.measure.both_edges;
    Grammar_Setup setup(
        layout, Conditions_For(thresholds, both_edges ? Edge_Polarity::Rising : settings.polarity),
        in_file_name);
    setup.both_edges = both_edges;
    setup.edge_thresholds = thresholds;
    setup.gather_outline = options.outline != nullptr;
    // Buckets as fine as the outline can hold them: a capture of a few thousand records keeps
    // every record, a large one widens them (about 16 bytes a record at the least).
    constexpr std::uint64_t Outline_Buckets = 8192;
    setup.outline_bucket_records = source.Is_Regular_File()
                                       ? static_cast<std::int64_t>(std::clamp<std::uint64_t>(
                                             source.Size() / (16 * Outline_Buckets), 1, 256))
                                       : 64;
    if (options.outline != nullptr) options.outline->Clear();
    setup.gather_crossings = options.measure.crossing == Measure_Options::Crossing::Interpolate;
    // Times from the sample interval have no gaps, and need no field read for them.
    setup.track_time_steps = options.measure.Tracks_Gaps() && layout.Has_Time_Column();
    setup.gap_factor = options.measure.Gap_Factor();
    setup.crossing_level = Crossing_Level(options.measure, thresholds);
    setup.crossing_polarity = settings.polarity;
    if (measurement) {
        measurement->Set_Crossing_Level(setup.crossing_level);
        measurement->Set_Polarity(settings.polarity);
    }

    Transition_Emitter emitter(in_file_name, multiplier, settings.rate_file ? &rate_file : nullptr,
                               host, measurement ? &*measurement : nullptr);
    Piece_Joiner joiner(
        setup, thresholds, settings.polarity,
        [&emitter, &joiner](const Sample& at, std::int64_t record) {
            emitter.Emit(at, record, joiner.Crossing_Of_Transition(),
                         joiner.Polarity_Of_Transition());
        },
        [&host, &threshold_failure] {
            host.Records_Ready();
            if (threshold_failure) std::rethrow_exception(threshold_failure);
        },
        options.outline);
    if (measurement) joiner.Track_Gaps(measurement->Gaps());
    if (setup.track_time_steps && measurement && measurement->Gaps() != nullptr) {
        setup.known_step_limit = &measurement->Gaps()->Known_Step_Limit();
    }

    Run_Summary summary;
    try {
        if (options.threads > 0 && source.Is_Regular_File()) {
            Parallel_Options parallel;
            parallel.threads = Reading_Threads(options.threads, settings.rate_file);
            parallel.piece_bytes = options.chunk_bytes;
            parallel.read_ahead_bytes = options.read_ahead_bytes;
            parallel.progress_interval_bytes = options.progress_interval_bytes;
            parallel.stream_read_bytes = options.stream_read_bytes;
            parallel.counts = &summary.reading;
            Run_Parallel(source, setup, joiner, progress, parallel);
        } else {
            Grammar_State start;
            start.header_left = layout.records == Layout::Records::Field_Pairs
                                    ? layout.header_fields
                                    : layout.header_lines;
            Stream_Options stream;
            stream.read_size = options.stream_read_bytes;
            stream.progress_interval_bytes = options.progress_interval_bytes;
            stream.counts = &summary.reading;
            const Stream_Stop stop = Run_Stream(source, setup, start, joiner, progress, stream);
            summary.bytes = stop.state.offset;
        }
        source.Check_Unchanged();
        joiner.Finish();
    } catch (Analysis_Error& error) {
        if (measurement) measurement->Finish(true);
        if (error.transitions_before() < 0) error.set_transitions_before(emitter.Count());
        if (error.records_before() < 0) error.set_records_before(joiner.Records());
        throw;
    } catch (const std::bad_alloc&) {
        Analysis_Error error(Analysis_Error::Kind::Out_Of_Memory,
                             Failure{.cause = Failure_Cause::Out_Of_Memory, .file = in_file_name});
        error.set_transitions_before(emitter.Count());
        error.set_records_before(joiner.Records());
        throw error;
    }
    summary.records = joiner.Records();
    if (source.Is_Regular_File()) summary.bytes = source.Size();
    summary.non_numeric_fields = joiner.Non_Numeric_Fields();
    summary.first_non_numeric_record = joiner.First_Non_Numeric_Record();
    summary.transitions = emitter.Count();
    if (measurement) measurement->Finish(false);
    if (settings.rate_file) Close_Rate_File(rate_file, summary);
    host.Run_Finished({summary.transitions, summary.records});
    return summary;
}

}  // namespace

Run_Summary Extract_Transitions(const std::string& in_file_name, const Run_Settings& settings,
                                Run_Host& host, const Run_Options& options) {
    try {
        return Run_Extraction(in_file_name, settings, host, options);
    } catch (const Analysis_Error& failure) {
        host.Run_Failed(failure);
        throw;
    }
}

}  // namespace kiravo
