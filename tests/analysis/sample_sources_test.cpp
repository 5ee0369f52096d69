// Binary captures against the same samples given as text: every variant of every format the
// project writes itself gives the records, transitions, chart points and rate file of the text.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

#include "analysis/core/number_text.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/measurement.h"
#include "analysis/signal_span.h"
#include "analysis/sources/raw_conditions.h"
#include "analysis/sources/sample_reading.h"
#include "analysis/sources/sample_source.h"
#include "analysis/sources/sound_stream_io.h"
#include "analysis/sources/source_choice.h"
#include "support/binary_captures.h"
#include "support/capture_fixture.h"
#include "support/recording_host.h"
#include "support/run_outcome.h"

namespace kiravo::test {
namespace {

// What Write_Number_Text returns bounds the string, so the buffer needs no terminating null.
std::string Number(double value) {
    char text[Max_Number_Text];
    return std::string(text, Write_Number_Text(value, text));
}

// Pulses of random widths between -0.8 and 0.8 of `amplitude`, with noise inside the band.
std::vector<double> Pulse_Signal(std::mt19937& random, std::size_t count, double amplitude) {
    // The bounds are inclusive, so a pulse holds 5 to 30 samples. How a distribution turns the
    // generator's bits into numbers is left to the standard library, so the same seed may give
    // another signal elsewhere. The tests therefore lean on these bounds and not on particular
    // samples.
    std::uniform_int_distribution<int> width(5, 30);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<double> signal;
    bool high = false;
    // The count is tested in the inner loop as well, so the last pulse is cut short and the signal
    // holds exactly `count` samples. A count of zero gives an empty signal.
    while (signal.size() < count) {
        const int n = width(random);
        for (int k = 0; k < n && signal.size() < count; ++k) {
            // With amplitude 1.0 a high sample lies between 0.7 and 0.9 and a low one between -0.9
            // and -0.7, so the noise alone never carries a sample across the middle. Thresholds
            // kept between -0.7 and 0.7 times the amplitude see one crossing for each change of
            // level. The first pulse is low.
            signal.push_back(amplitude * ((high ? 0.8 : -0.8) + noise(random)));
        }
        high = !high;
    }
    return signal;
}

// The text capture of the same samples: each time and value in its shortest exact form.
std::string Text_Twin(const std::vector<double>& raw, const Source_Info& info) {
    std::string text = Header_Line();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        // Times and values come from the same Sample_Time and Sample_Value that the tests hold
        // against the readers, with k counted from 0. The text thus carries the very doubles a
        // binary reading should arrive at, which is why the results can be compared with EXPECT_EQ
        // and need no tolerance. `info` has to describe the binary file exactly: a scale that
        // differs in its last bit already gives another text.
        text += Number(Sample_Time(k, info)) + "," + Number(Sample_Value(raw[k], info)) + "\r\n";
    }
    return text;
}

// `bytes` written into a FIFO in small writes while the run reads it.
Run_Outcome Run_Through_Fifo(const Temp_Folder& folder, const std::string& bytes,
                             const Run_Settings& settings, Recording_Host& host,
                             const Run_Options& options = {}) {
    // A run that has what it asked for (one waveform of several) may close the FIFO before the
    // writer is through: the writer is then to see a failed write, not end the test binary.
    std::signal(SIGPIPE, SIG_IGN);
    // The name is the same on each call, and Run_Both comes here once for each measured case with
    // the same folder. Without the unlink, mkfifo would find the earlier FIFO and fail.
    const std::string fifo = folder.File("fifo");
    ::unlink(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, and a write blocks while the pipe
    // is full. The writer therefore needs a thread of its own, while the run reads on the calling
    // thread.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        // The test of `out` ends the loop after a failed write, as when the reader has gone. The
        // last piece is shorter: 2500 bytes go out as 1000, 1000 and 500.
        for (std::size_t at = 0; at < bytes.size() && out; at += 1000) {
            out.write(bytes.data() + at,
                      static_cast<std::streamsize>(std::min<std::size_t>(1000, bytes.size() - at)));
            // Without the flush the stream would gather the pieces in its own buffer, and the
            // reader would not meet the small, uneven arrivals this function is there to produce.
            out.flush();
        }
    });
    Run_Outcome outcome = Run_And_Catch(fifo, settings, host, options);
    // A run that stopped early leaves the writer blocked: drain what it still writes.
    if (!outcome.summary) {
        std::ifstream rest(fifo, std::ios::binary);
        // With the greatest streamsize, ignore has no limit on its count and reads until the
        // writer closes its end. The writer can then finish, and the join below returns.
        rest.ignore(std::numeric_limits<std::streamsize>::max());
    }
    writer.join();
    return outcome;
}

// The measurements that look at the samples themselves, not only at the transitions: dating at
// the crossing of a level, both edges with their duty file, gaps in time. A gap factor of 1
// makes every step that rounding lengthens a gap, so that each is counted one by one.
struct Measured_Case {
    // Shown by SCOPED_TRACE in Expect_Same, so a failure tells which set of measurements it
    // belongs to.
    const char* name;
    bool level_given;  // a quarter of the way from the lower threshold; else the middle
    double gap_factor;
    bool split_at_gaps;
};
// Run_Both fills `measured` in this order and Expect_Same names its entries by the same index. The
// LeCroy sequence test reads entry 0 directly and counts on its gap factor of 10, so a new case
// belongs at the end.
constexpr Measured_Case Measured_Cases[] = {
    {"crossing, both edges, split at gaps", false, 10.0, true},
    {"level given, every lengthened step a gap", true, 1.0, false},
};

// One capture read as text, as binary on one thread, on three and through a FIFO (but a sigrok
// session, which is read from files only), with the measurements.
struct Measured_Runs {
    // These four constants index each of the arrays below. Stream has to stay the last: for a
    // capture that cannot be streamed, Run_Both simply stops its loop at three.
    static constexpr int Text = 0;
    static constexpr int Binary = 1;
    static constexpr int Parallel = 2;
    static constexpr int Stream = 3;
    // While this is false, slot 3 of the arrays keeps its default values and must not be compared.
    // Expect_Same tests the flag before it looks at that slot.
    bool streamed = false;
    std::array<Run_Outcome, 4> outcome;
    std::array<Recording_Host, 4> host;
    std::array<std::string, 4> rates;
    std::array<std::string, 4> duty;
    std::array<Measure_Report, 4> report;
};

// Results of one Run_Both call, gathered first and judged later by Expect_Same. The hosts are kept
// beside the outcomes because the chart points are recorded in them. An outcome's summary is empty
// when its run ended in an error, so it has to be tested before it is followed.
struct Both_Runs {
    std::vector<Measured_Runs> measured;  // one per Measured_Cases
    Run_Outcome binary;
    Run_Outcome text;
    Run_Outcome parallel;  // the binary again, on three threads in pieces of a few samples
    Recording_Host binary_host;
    Recording_Host text_host;
    Recording_Host parallel_host;
    std::string binary_rates;
    std::string text_rates;
    std::string parallel_rates;
};

// Writes the capture and its text twin into `folder`, then reads them in turn: first plainly, then
// the binary in small pieces on three threads, then once for each measured case and way of
// reading. Several runs write to the same rate file or duty file, so each result is read back
// before the next run replaces it. Nothing is judged here; a failed run just leaves an empty
// summary for Expect_Same to report.
void Run_Both(const Temp_Folder& folder, const std::string& binary_name, const std::string& bytes,
              const std::string& text, Run_Settings settings, int channel, Both_Runs& runs) {
    // `settings` is a copy, so asking for the rate file here leaves the caller's settings as they
    // were.
    settings.rate_file = true;
    const std::string binary_path = folder.Write(binary_name, bytes);
    const std::string text_path = folder.Write("twin.csv", text);
    Run_Options options;
    options.channel = channel;
    runs.binary = Run_And_Catch(binary_path, settings, runs.binary_host, options);
    // The twin is read with default options. It holds a single value column, and asking a text
    // capture for a channel such as 2 ends the run with an error, as Bad_Files_Get_A_Clear_Error
    // shows.
    runs.text = Run_And_Catch(text_path, settings, runs.text_host);
    // Four characters are cut whatever the extension: "capture.wav" gives "capture_out.csv", but
    // "capture.flac" gives "capture._out.csv" and "session.sr" gives "sessio_out.csv". This has to
    // follow the name the run itself gives its rate file, or the comparison would look for a file
    // that was not written.
    const std::string binary_rates =
        folder.File(binary_name.substr(0, binary_name.size() - 4) + "_out.csv");
    // Read now, because the run on three threads below writes its rates to this same path.
    runs.binary_rates = Read_File(binary_rates);
    runs.text_rates = Read_File(folder.File("twin_out.csv"));
    options.threads = 3;
    // Tiny chunks put many seams between the threads' pieces into a capture of only a few thousand
    // samples, so that edges and rate points fall across them.
    options.chunk_bytes = 100;
    runs.parallel = Run_And_Catch(binary_path, settings, runs.parallel_host, options);
    runs.parallel_rates = Read_File(binary_rates);

    // Sized once before the loop and not changed again, since each run is given a pointer to a
    // report inside one of these elements. Growing the vector in between could move the elements
    // and leave such a pointer dangling.
    runs.measured.resize(std::size(Measured_Cases));
    for (std::size_t c = 0; c < std::size(Measured_Cases); ++c) {
        const Measured_Case& measured = Measured_Cases[c];
        Measured_Runs& into = runs.measured[c];
        into.streamed = !binary_name.ends_with(".sr");
        for (int k = 0; k < (into.streamed ? 4 : 3); ++k) {
            // The copy brings the channel along, but also the three threads and the small chunks
            // set above for the parallel run. Both are therefore set anew on the next two lines,
            // and a reading other than Parallel gets back the default chunk size.
            Run_Options with = options;
            with.threads = k == Measured_Runs::Parallel ? 3 : 1;
            with.chunk_bytes = k == Measured_Runs::Parallel ? 100 : Run_Options{}.chunk_bytes;
            with.measure.crossing = Measure_Options::Crossing::Interpolate;
            if (measured.level_given) {
                const double lower = std::stod(settings.lower_threshold);
                const double upper = std::stod(settings.upper_threshold);
                // With thresholds of -0.25 and 0.3 the level is -0.25 + 0.25 * 0.55 = -0.1125. It
                // lies between the thresholds but away from their middle, so a reading that
                // ignored the level it was given would date its crossings differently.
                with.measure.level = lower + 0.25 * (upper - lower);
            }
            with.measure.both_edges = true;
            // One path serves each of the runs, which is safe only because the file is read back
            // at the end of each pass of the loop.
            with.measure.duty_file = folder.File("duty.csv");
            with.measure.gap_factor = measured.gap_factor;
            with.measure.split_at_gaps = measured.split_at_gaps;
            with.measure_report = &into.report[static_cast<std::size_t>(k)];
            // The copied options may name a channel, which a text capture does not accept, so it
            // is cleared for the twin.
            if (k == Measured_Runs::Text) with.channel = 0;
            const auto at = static_cast<std::size_t>(k);
            std::string rates_path =
                k == Measured_Runs::Text ? folder.File("twin_out.csv") : binary_rates;
            if (k == Measured_Runs::Stream) {
                // A streamed run reads from a path called "fifo", from which no useful rate file
                // name follows, so the path is given outright. It differs from the binary's own,
                // and rates_path follows it for the reading below.
                with.rate_file_path = rates_path = folder.File("stream_out.csv");
                into.outcome[at] = Run_Through_Fifo(folder, bytes, settings, into.host[at], with);
            } else {
                into.outcome[at] = Run_And_Catch(k == Measured_Runs::Text ? text_path : binary_path,
                                                 settings, into.host[at], with);
            }
            if (!into.outcome[at].summary) continue;  // Expect_Same says why
            // The runs on one thread and on three both write to binary_rates, so the content is
            // taken here, before the next pass overwrites it.
            into.rates[at] = Read_File(rates_path);
            into.duty[at] = Read_File(with.measure.duty_file);
        }
    }
}

// The doubles are compared for exact equality, also between one thread and three: merging the
// pieces may not change even the last bit of a mean or a jitter figure. A failed ASSERT leaves
// this function alone, and Expect_Same goes on to the next reading.
void Expect_Same_Report(const Measure_Report& binary, const Measure_Report& text) {
    EXPECT_EQ(binary.rejected, text.rejected);
    EXPECT_EQ(binary.level, text.level);
    EXPECT_EQ(binary.jitter.period, text.jitter.period);
    EXPECT_EQ(binary.jitter.cycle_to_cycle_rms, text.jitter.cycle_to_cycle_rms);
    EXPECT_EQ(binary.jitter.tie_peak, text.jitter.tie_peak);
    ASSERT_TRUE(binary.duty && text.duty);
    EXPECT_EQ(binary.duty->count, text.duty->count);
    EXPECT_EQ(binary.duty->mean, text.duty->mean);
    EXPECT_EQ(binary.duty->high_mean, text.duty->high_mean);
    EXPECT_EQ(binary.duty->low_mean, text.duty->low_mean);
    ASSERT_TRUE(binary.gaps && text.gaps);
    EXPECT_EQ(binary.gaps->count, text.gaps->count);
    EXPECT_EQ(binary.gaps->steps_back, text.gaps->steps_back);
    EXPECT_EQ(binary.gaps->first_time, text.gaps->first_time);
}

// The text run is the reference, and the plain, parallel and streamed readings are each held
// against it. `records` is given by the caller from the length of the signal, so that two readings
// which lose the same samples still fail.
void Expect_Same(const Both_Runs& runs, std::int64_t records) {
    ASSERT_TRUE(runs.binary.summary) << runs.binary.message;
    ASSERT_TRUE(runs.text.summary) << runs.text.message;
    EXPECT_EQ(runs.binary.summary->records, records);
    EXPECT_EQ(runs.binary.summary->records, runs.text.summary->records);
    EXPECT_EQ(runs.binary.summary->transitions, runs.text.summary->transitions);
    // Guards against an agreement of empty results. Pulses are at most 30 samples wide, so even
    // 2000 samples, the shortest signal checked here, hold about 33 full periods, well above 20.
    EXPECT_GT(runs.binary.summary->transitions, 20);
    EXPECT_EQ(runs.binary_host.points, runs.text_host.points);
    EXPECT_EQ(runs.binary_rates, runs.text_rates);
    EXPECT_EQ(runs.binary_host.finished_transitions, runs.text_host.finished_transitions);
    ASSERT_TRUE(runs.parallel.summary) << runs.parallel.message;
    EXPECT_EQ(runs.parallel.summary->records, records);
    EXPECT_EQ(runs.parallel_host.points, runs.text_host.points);
    EXPECT_EQ(runs.parallel_rates, runs.text_rates);

    for (std::size_t c = 0; c < runs.measured.size(); ++c) {
        SCOPED_TRACE(Measured_Cases[c].name);
        const Measured_Runs& measured = runs.measured[c];
        const auto& text = measured.outcome[Measured_Runs::Text];
        ASSERT_TRUE(text.summary) << text.message;
        // Equal duty figures would say little if there were hardly any. This makes sure the
        // reference itself measured enough periods for the comparisons below to mean something.
        EXPECT_GT(measured.report[Measured_Runs::Text].duty->count, 10);
        for (const int k :
             {Measured_Runs::Binary, Measured_Runs::Parallel, Measured_Runs::Stream}) {
            if (k == Measured_Runs::Stream && !measured.streamed) continue;
            SCOPED_TRACE(k == Measured_Runs::Binary     ? "one thread"
                         : k == Measured_Runs::Parallel ? "three threads"
                                                        : "through a FIFO");
            const auto at = static_cast<std::size_t>(k);
            ASSERT_TRUE(measured.outcome[at].summary) << measured.outcome[at].message;
            EXPECT_EQ(measured.outcome[at].summary->transitions, text.summary->transitions);
            EXPECT_EQ(measured.host[at].points, measured.host[Measured_Runs::Text].points);
            EXPECT_EQ(measured.rates[at], measured.rates[Measured_Runs::Text]);
            EXPECT_EQ(measured.duty[at], measured.duty[Measured_Runs::Text]);
            Expect_Same_Report(measured.report[at], measured.report[Measured_Runs::Text]);
        }
    }
}

// One row of the WAV table. The test derives the amplitude, the rounding, the scale and the
// thresholds from `coding` and `bits`, so a new variant should need no more than a new row.
struct Wav_Case {
    const char* name;
    Wav_Coding coding;
    int bits;  // 0: floats
    int channels;
    // With 0 the run is left to choose, and the test expects it to read channel 1 and to report it
    // as such.
    int channel;  // asked for, 0: none
    bool extensible;
    bool list_chunk;
    bool rf64 = false;
};

TEST(Sample_Sources, Wav_Round_Trips_Against_The_Same_Samples_As_Text) {
    const Wav_Case cases[] = {
        {"u8 mono", Wav_Coding::U8, 8, 1, 0, false, false},
        {"s16 stereo, second channel", Wav_Coding::S16, 16, 2, 2, false, true},
        {"s24 extensible, three channels", Wav_Coding::S24, 24, 3, 3, true, false},
        {"s32", Wav_Coding::S32, 32, 1, 1, false, false},
        {"f32 beyond full scale", Wav_Coding::F32, 0, 2, 1, false, false},
        {"f64 extensible beyond full scale", Wav_Coding::F64, 0, 1, 0, true, true},
        {"RF64, s16 stereo", Wav_Coding::S16, 16, 2, 1, false, true, true},
    };
    // One generator with a fixed seed serves the whole table, so a run can be repeated exactly. A
    // row added in the middle changes the signals of the rows after it.
    std::mt19937 random(24);
    for (const Wav_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        const bool floats = c.bits == 0;
        // Floats reach 2.5 times full scale: a clipped reading would miss every transition.
        const double amplitude = floats ? 2.5 : 1.0;
        // The raw value that stands for 1.0: 128 for 8 bits, 32768 for 16, 8388608 for 24. Floats
        // hold their values directly.
        const double full_scale = floats ? 1.0 : std::ldexp(1.0, c.bits - 1);
        std::vector<std::vector<double>> channels;
        for (int k = 0; k < c.channels; ++k) {
            // Each channel gets a draw of its own, so a reading of the wrong channel shows other
            // edges than the twin.
            std::vector<double> signal = Pulse_Signal(random, 3000, amplitude);
            for (double& v : signal) {
                // The samples are rounded here to what the file can hold, and the same numbers go
                // into the text. For 32-bit floats that means a trip through float and back; for
                // integers, 0.8 in 16 bits becomes floor(0.8 * 32767) = 26213. Unrounded values in
                // the twin would differ from those read from the file.
                v = floats
                        ? (c.coding == Wav_Coding::F32 ? static_cast<double>(static_cast<float>(v))
                                                       : v)
                        : std::floor(v * (full_scale - 1));
            }
            channels.push_back(signal);
        }
        Wav_Spec spec;
        spec.coding = c.coding;
        spec.rate = 44100;
        spec.extensible = c.extensible;
        spec.list_chunk = c.list_chunk;
        spec.rf64 = c.rf64;
        Source_Info info;
        info.rate = 44100;
        // No offset is set, so the raw values are signed about zero for each coding, 8 bits
        // included. In 16 bits, 26213 reads as 26213 / 32768, about 0.79996.
        info.scale = floats ? 1.0 : 1.0 / full_scale;
        const int read = std::max(c.channel, 1);
        Run_Settings settings;
        // The float pulses lie beyond 1.75 on either side and the integer ones beyond about 0.69,
        // so both pairs of thresholds are crossed cleanly. The pairs are not symmetric about zero,
        // which lets a reading with its sign reversed show.
        settings.upper_threshold = floats ? "1.2" : "0.3";
        settings.lower_threshold = floats ? "-1.1" : "-0.25";
        Both_Runs runs;
        Run_Both(folder, "capture.wav", Wav_Bytes(channels, spec),
                 Text_Twin(channels[static_cast<std::size_t>(read - 1)], info), settings, c.channel,
                 runs);
        Expect_Same(runs, 3000);
        EXPECT_EQ(runs.binary.summary->kind.format, "wav");
        EXPECT_EQ(runs.binary.summary->kind.channel, read);
    }
}

// Each variant of the LeCroy waveform: byte and word data, both byte orders, behind a remote
// transfer's block header or not, falling edges too.
TEST(Sample_Sources, Lecroy_Trc_Round_Trips_Against_The_Same_Samples_As_Text) {
    struct Case {
        const char* name;
        bool words;
        bool big_endian;
        bool block_prefix;
        Edge_Polarity polarity;
    } const cases[] = {
        {"bytes, low first", false, false, false, Edge_Polarity::Rising},
        {"bytes, high first, block header", false, true, true, Edge_Polarity::Falling},
        {"words, low first, block header", true, false, true, Edge_Polarity::Rising},
        {"words, high first", true, true, false, Edge_Polarity::Falling},
    };
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        Trc_Spec spec;
        spec.words = c.words;
        spec.big_endian = c.big_endian;
        spec.block_prefix = c.block_prefix;
        spec.gain = c.words ? 4e-5f : 0.01f;
        // Chosen together with the gain so that a pulse spans the same values in both widths:
        // 25000 * 4e-5 and 100 * 0.01 are both 1.0. The raw values fit their width too, reaching
        // at most 22500 in words and 90 in bytes.
        const double full = c.words ? 25000 : 100;
        std::vector<std::int32_t> raw;
        std::vector<double> raw_values;
        for (const double v : Pulse_Signal(random, 4000, 1.0)) {
            // The twin is built from the rounded raw value and not from `v`, since the file holds
            // only the former.
            raw.push_back(static_cast<std::int32_t>(std::lround(v * full)));
            raw_values.push_back(static_cast<double>(raw.back()));
        }
        Source_Info info;
        // The gain is a float, and widening 0.01f gives a double slightly off 0.01. The twin has
        // to use the widened number, as a reader of the file can get no other. The same holds for
        // the interval below.
        info.scale = static_cast<double>(spec.gain);
        // The sign turns because the format subtracts its vertical offset from the scaled sample,
        // whereas Source_Info adds its own.
        info.offset = -static_cast<double>(spec.vertical_offset);
        info.first_time = spec.horizontal_offset;
        info.interval = static_cast<double>(spec.interval);
        Run_Settings settings;
        settings.polarity = c.polarity;
        settings.upper_threshold = "0.1";
        settings.lower_threshold = "-0.9";
        Both_Runs runs;
        Run_Both(folder, "scope.trc", Trc_Bytes(raw, spec), Text_Twin(raw_values, info), settings,
                 0, runs);
        Expect_Same(runs, 4000);
        EXPECT_EQ(runs.binary.summary->kind.format, "lecroy-trc");
    }
}

// A noisy edge (0, 2, 0, 3, 5 around the level 2.5) completes two windows that both find the
// crossing between 0 and 3: one edge, the second rejected. Read in pieces of 16 samples (and of
// 22), its pairs of windows fall on every side of the pieces' seams, where only the pieces in
// order tell the repeat; every reading gives what one thread gives, and the text twin too.
TEST(Sample_Sources, A_Crossing_Found_Twice_Is_One_Edge_Across_The_Seams_Of_Pieces) {
    const std::int32_t edge[] = {0, 0, 0, 0, 0, 0, 200, 0, 300, 500, 500, 500, 500, 500, 500};
    // 40 repeats of 15 samples make 600 samples. Seams 16 samples apart move on by one position in
    // the pattern each time, and seams 22 apart by seven, which shares no factor with 15. Both
    // spacings therefore meet all 15 positions of the pattern well before the samples run out. A
    // change of the pattern's length should keep this property.
    constexpr int Edges = 40;
    std::vector<std::int32_t> raw;
    std::vector<double> raw_values;
    for (int repeat = 0; repeat < Edges; ++repeat) {
        for (const std::int32_t value : edge) {
            raw.push_back(value);
            raw_values.push_back(value);
        }
    }
    Trc_Spec spec;
    // Without an offset a value is simply the raw number times the gain, which also matches the
    // offset the `info` below leaves at its default.
    spec.vertical_offset = 0.0f;
    Source_Info info;
    info.scale = static_cast<double>(spec.gain);
    info.first_time = spec.horizontal_offset;
    info.interval = static_cast<double>(spec.interval);
    Temp_Folder folder;
    const std::string binary = folder.Write("edges.trc", Trc_Bytes(raw, spec));
    const std::string text = folder.Write("edges.csv", Text_Twin(raw_values, info));
    struct Reading {
        std::string rates;
        Measure_Report report;
        std::vector<std::pair<std::int64_t, double>> points;
    };
    // Reads one capture and returns what the comparisons need. The readings share one rate file,
    // so it is read back before the next call can replace it. The lambda returns a value, which
    // rules out ASSERT macros in it, hence EXPECT.
    const auto read = [&](const std::string& path, unsigned threads, std::size_t piece_samples) {
        Run_Settings settings;
        settings.rate_file = true;
        Run_Options options;
        options.threads = threads;
        // For pieces of 16 samples the chunk is 8 bytes, and four of them are 32 bytes or 16
        // words. For 22 it is 11 bytes, giving 44 bytes or 22 words, so a seam never splits a
        // sample.
        options.chunk_bytes = piece_samples / 2;  // a binary piece is four chunks of 2-byte words
        options.rate_file_path = folder.File("rates.csv");
        options.measure.crossing = Measure_Options::Crossing::Interpolate;
        options.measure.both_edges = true;
        Reading reading;
        options.measure_report = &reading.report;
        Recording_Host host;
        const Run_Outcome outcome = Run_And_Catch(path, settings, host, options);
        EXPECT_TRUE(outcome.summary) << outcome.message;
        reading.rates = Read_File(options.rate_file_path);
        reading.points = host.points;
        return reading;
    };
    // The piece asked for is far larger than the 600 samples, so this reading has no seams and can
    // serve as the reference for the others.
    const Reading one = read(binary, 1, 1 << 16);
    EXPECT_EQ(one.report.rejected, Edges);
    ASSERT_FALSE(one.report.first_rejected.empty());
    EXPECT_EQ(one.report.first_rejected[0].reason, "crossing");
    // A rate point needs two successive edges, so 40 edges give 39 points. The duty count below is
    // one less than the edges for the same reason, as the last edge begins a period that is not
    // completed.
    EXPECT_EQ(one.points.size(), static_cast<std::size_t>(Edges - 1));
    ASSERT_TRUE(one.report.duty);
    EXPECT_EQ(one.report.duty->count, Edges - 1);
    const Reading twin = read(text, 1, 1 << 16);
    for (const auto& [name, other] : {std::pair{"text", twin}, std::pair{"16", read(binary, 3, 16)},
                                      std::pair{"22", read(binary, 3, 22)}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(other.rates, one.rates);
        EXPECT_EQ(other.points, one.points);
        EXPECT_EQ(other.report.rejected, one.report.rejected);
        ASSERT_TRUE(other.report.duty);
        EXPECT_EQ(other.report.duty->mean, one.report.duty->mean);
    }
}

TEST(Sample_Sources, Tektronix_Isf_Round_Trips_Against_The_Same_Samples_As_Text) {
    struct Case {
        const char* name;
        int bytes;
        bool unsigned_points;
        bool big_endian;
        bool short_names;
        int point_offset;
    } const cases[] = {
        {"16-bit signed, high first", 2, false, true, false, 0},
        {"16-bit unsigned, low first, short names", 2, true, false, true, 100},
        {"8-bit signed", 1, false, true, true, 0},
        {"8-bit unsigned", 1, true, false, false, -50},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        Isf_Spec spec;
        spec.bytes = c.bytes;
        spec.unsigned_points = c.unsigned_points;
        spec.big_endian = c.big_endian;
        spec.short_names = c.short_names;
        spec.point_offset = c.point_offset;
        // As in the LeCroy test, the multiplier and `full` go together: 25000 * 4e-5 and 100 *
        // 0.01 both make the signal reach from -0.9 to 0.9 before the offsets, and the raw values
        // fit their width.
        spec.y_multiplier = c.bytes == 2 ? 4e-5 : 0.01;
        const double full = c.bytes == 2 ? 25000 : 100;
        std::vector<std::int32_t> raw;
        std::vector<double> as_read;  // as the decoding gives them: unsigned less the bias
        for (const double v : Pulse_Signal(random, 3000, 1.0)) {
            raw.push_back(static_cast<std::int32_t>(std::lround(v * full)));
            as_read.push_back(static_cast<double>(raw.back()));
        }
        Source_Info info;
        info.scale = spec.y_multiplier;
        // Unsigned points are centred by their YOFF, as a scope writes them; the reading takes
        // them less that bias and gives it back in the offset.
        const double bias = c.unsigned_points ? (c.bytes == 2 ? 32768.0 : 128.0) : 0.0;
        // The spec takes the bias before the file is built, and the next line takes it out again
        // for the twin. Were the offset 3 with 8-bit unsigned points, the file would state 131; a
        // pulse of 80 stored as 208 then reads (208 - 131) * multiplier, the same as (80 - 3) *
        // multiplier.
        spec.y_offset += bias;
        info.offset = spec.y_zero - (spec.y_offset - bias) * spec.y_multiplier;
        info.interval = spec.x_increment;
        // The first point lies point_offset steps before x_zero. With 100 the capture starts 100
        // steps earlier, with -50 it starts 50 steps later, and both signs occur in the table.
        info.first_time = spec.x_zero - spec.point_offset * spec.x_increment;
        Run_Settings settings;
        settings.upper_threshold = "0.5";
        settings.lower_threshold = "-0.4";
        Both_Runs runs;
        Run_Both(folder, "scope.isf", Isf_Bytes(raw, spec), Text_Twin(as_read, info), settings, 0,
                 runs);
        Expect_Same(runs, 3000);
        EXPECT_EQ(runs.binary.summary->kind.format, "tektronix-isf");
    }
}

// An envelope curve (peak detect) holds (minimum, maximum) pairs, each over two XINCR from its
// first point's time: its minimums are channel 1, its maximums channel 2.
TEST(Sample_Sources, A_Tektronix_Envelope_Reads_Its_Minimums_And_Maximums_As_Channels) {
    std::mt19937 random(17);
    std::vector<std::int32_t> pairs;
    std::array<std::vector<double>, 2> channels;
    for (const double v : Pulse_Signal(random, 3000, 1.0)) {
        // The two curves lie 1500 raw units on either side of the signal. At 4e-5 a unit they are
        // 0.12 apart, so the interpolated crossings of one channel have other times than those of
        // the other.
        const auto low = static_cast<std::int32_t>(std::lround(v * 20000)) - 1500;
        for (const std::int32_t raw : {low, low + 3000}) {
            pairs.push_back(raw);
            // The size is taken after the push: it is odd when a minimum has just been added and
            // even after a maximum, which sorts the values into channel 1 and channel 2.
            channels[pairs.size() % 2 == 1 ? 0 : 1].push_back(static_cast<double>(raw));
        }
    }
    Isf_Spec spec;
    spec.envelope = true;
    spec.y_multiplier = 4e-5;
    spec.point_offset = 10;
    Source_Info info;
    info.scale = spec.y_multiplier;
    info.offset = spec.y_zero - spec.y_offset * spec.y_multiplier;
    // A pair takes two points of the curve, so the samples of one channel are two increments
    // apart. The 6000 points thus give 3000 records for each channel.
    info.interval = 2 * spec.x_increment;
    info.first_time = spec.x_zero - spec.point_offset * spec.x_increment;
    Run_Settings settings;
    settings.upper_threshold = "0.6";
    settings.lower_threshold = "-0.1";
    for (int channel = 1; channel <= 2; ++channel) {
        SCOPED_TRACE(channel);
        Temp_Folder folder;
        Both_Runs runs;
        Run_Both(folder, "peak.isf", Isf_Bytes(pairs, spec),
                 Text_Twin(channels[static_cast<std::size_t>(channel - 1)], info), settings,
                 channel, runs);
        Expect_Same(runs, 3000);
        EXPECT_EQ(runs.binary.summary->kind.channel, channel);
    }
    Temp_Folder folder;
    Recording_Host host;
    Run_Options options;
    // An envelope has just two channels. Asking for a third has to name what the two hold, since
    // the file itself does not number them.
    options.channel = 3;
    const Run_Outcome third =
        Run_And_Catch(folder.Write("peak.isf", Isf_Bytes(pairs, spec)), settings, host, options);
    EXPECT_NE(third.message.find("envelope waveform (1: minimums, 2: maximums)"), std::string::npos)
        << third.message;
}

// Several waveforms in one file, the second with two buffers: each is read by --channel.
TEST(Sample_Sources, Keysight_Bin_Reads_The_Waveform_Asked_For) {
    std::mt19937 random(9);
    std::vector<Bin_Waveform> waveforms(3);
    for (std::size_t w = 0; w < waveforms.size(); ++w) {
        // The waveforms differ in length (2000, 2500 and 3000 samples), in amplitude (1, 2 and 3)
        // and in step, so that a reading of the wrong one already fails on its record count.
        for (const double v : Pulse_Signal(random, 2000 + 500 * w, 1.0 + static_cast<double>(w))) {
            waveforms[w].volts.push_back(static_cast<float>(v));
        }
        waveforms[w].x_increment = 1e-6 * static_cast<double>(w + 1);
    }
    // Rigol's MSO5000 family writes the same layout behind "RG".
    std::string rigol = Bin_Bytes(waveforms);
    // Changing one letter of the signature is enough to make this the other family's file. The
    // layout stays as it was, and only the reported format should differ.
    rigol[0] = 'R';
    // Rigol's DHO800/900/1000 write a wider variant: 8-byte sizes, shorter waveform headers.
    const std::pair<std::string, const char*> files[] = {{Bin_Bytes(waveforms), "keysight-bin"},
                                                         {rigol, "rigol-bin"},
                                                         {Bin_Bytes(waveforms, true), "rigol-bin"}};
    for (const auto& [bytes, format] : files) {
        for (int channel = 1; channel <= 3; ++channel) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(channel));
            Temp_Folder folder;
            const Bin_Waveform& chosen = waveforms[static_cast<std::size_t>(channel - 1)];
            std::vector<double> as_read(chosen.volts.begin(), chosen.volts.end());
            Source_Info info;
            // Scale and offset stay at their defaults, because the floats in the file are the
            // values themselves. Only the time axis has to be described.
            info.interval = chosen.x_increment;
            info.first_time = chosen.x_origin;
            Run_Settings settings;
            settings.upper_threshold = "0.5";
            settings.lower_threshold = "-0.4";
            Both_Runs runs;
            Run_Both(folder, "scope.bin", bytes, Text_Twin(as_read, info), settings, channel, runs);
            Expect_Same(runs, static_cast<std::int64_t>(as_read.size()));
            EXPECT_EQ(runs.binary.summary->kind.format, format);
            EXPECT_EQ(runs.binary.summary->kind.channel, channel);
        }
    }
}

// Siglent's layouts, versions 2 and 4, bytes and words (10-bit codes left-aligned in them,
// as the scopes keep them, with codes a division to match), both byte orders, one channel on or
// two: --channel counts the channels that are on, so channel 2 of C1 and C3 is C3.
TEST(Sample_Sources, Siglent_Bin_Round_Trips_Against_The_Same_Samples_As_Text) {
    struct Case {
        const char* name;
        int version;
        bool words;
        bool big_endian;
        std::array<bool, 4> on;
        // Counted among the channels that are on, from 1, and not by the scope's own numbering. It
        // also indexes `codes`, which holds one entry for each channel that is on.
        int channel;
    } const cases[] = {
        {"version 2, bytes, C1", 2, false, false, {true, false, false, false}, 1},
        {"version 2, words high first, C2 and C4: C4",
         2,
         true,
         true,
         {false, true, false, true},
         2},
        {"version 4, bytes, C1 and C3: C3", 4, false, false, {true, false, true, false}, 2},
        {"version 4, words, C2", 4, true, false, {false, true, false, false}, 1},
        {"version 4, words, C1 and C2: C1", 4, true, false, {true, true, false, false}, 1},
    };
    std::mt19937 random(4242);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Siglent_Spec spec;
        spec.version = c.version;
        spec.words = c.words;
        spec.big_endian = c.big_endian;
        spec.on = c.on;
        spec.codes_per_div = c.words ? 30 * 256 : 30;
        // The codes are unsigned with zero in the middle of their range. Subtracting this centre
        // gives the signed raw values that the twin scales.
        const double centre = c.words ? 32768.0 : 128.0;
        const double full = c.words ? 100.0 * 256.0 : 100.0;
        std::vector<std::vector<std::uint16_t>> codes;
        const int channels_on = static_cast<int>(std::count(c.on.begin(), c.on.end(), true));
        for (int k = 0; k < channels_on; ++k) {
            codes.emplace_back();
            // The second channel has a smaller amplitude as well as its own draw, so mixing up the
            // two channels cannot go unnoticed.
            for (const double v : Pulse_Signal(random, 3000, k == 0 ? 1.0 : 0.9)) {
                // The codes stay within their width: a byte lies between 38 and 218, and a word
                // between 9728 and 55808, so the cast does not wrap.
                codes.back().push_back(static_cast<std::uint16_t>(centre + std::round(v * full)));
            }
        }
        const std::vector<std::uint16_t>& chosen = codes[static_cast<std::size_t>(c.channel - 1)];
        std::vector<double> raw;
        raw.reserve(chosen.size());
        for (const std::uint16_t code : chosen) raw.push_back(code - centre);
        // As the header holds them: millivolts, microseconds, megasamples a second.
        Source_Info info;
        // The factors 1e3 and 1e-3 look as if they cancelled, but each multiplication rounds. They
        // repeat the way through the header's units in the same order, and leaving them out could
        // change the last bit of the scale and with it the exact comparison. The lines below do
        // the same for the offset and the times.
        info.scale = spec.volts_per_div * 1e3 * 1e-3 / spec.codes_per_div * spec.probe;
        info.offset = spec.offset * 1e3 * 1e-3 * spec.probe;
        info.interval = 1.0 / (spec.sample_rate / 1e6 * 1e6);
        // The capture begins half a screen before its centre, less the trigger delay. With 10
        // divisions of 1 ms and no delay the first sample would be at -5 ms.
        info.first_time = -(spec.time_per_div * 1e6 * 1e-6 * spec.divisions / 2.0) -
                          spec.trigger_delay * 1e6 * 1e-6;
        Run_Settings settings;
        settings.upper_threshold = "2.5";
        settings.lower_threshold = "-10.5";
        Temp_Folder folder;
        Both_Runs runs;
        Run_Both(folder, "scope.bin", Siglent_Bytes(codes, spec), Text_Twin(raw, info), settings,
                 c.channel, runs);
        Expect_Same(runs, 3000);
        EXPECT_EQ(runs.binary.summary->kind.format, "siglent-bin");
        EXPECT_EQ(runs.binary.summary->kind.channel, c.channel);
    }
}

// What a Siglent file that fits no reading gets: a message naming the file and the fault; a
// version word with an implausible header is not taken for Siglent's at all.
TEST(Sample_Sources, Bad_Siglent_Files_Get_A_Clear_Error) {
    Siglent_Spec spec;
    spec.on = {true, true, false, false};
    const std::vector<std::vector<std::uint16_t>> codes(2, std::vector<std::uint16_t>(100, 130));
    // Each case below is this file with a few bytes changed or cut off. With 100 samples declared
    // for each of two channels, losing a single byte at the end is already enough to contradict
    // the header.
    const std::string good = Siglent_Bytes(codes, spec);
    // Overwrites as many bytes as it is given, so the file keeps its length and the other fields
    // their places. A view made from a plain literal ends at the first null character, which is
    // why the cases that write zeros pass a std::string with a length.
    const auto with = [&](std::size_t at, std::string_view bytes) {
        std::string changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    const std::string zero = std::string(8, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        int channel;
        const char* says;
    } const cases[] = {
        {"cut_samples.bin", good.substr(0, good.size() - 1), 1,
         "declares 100 samples for each of its 2 channels on (4296 bytes with its header), but "
         "holds 4295 bytes"},
        {"cut_header.bin", good.substr(0, 300), 1, "ends inside its header"},
        {"zero_rate.bin", with(8 + 0x1e8, zero), 1, "has a sample rate of 0"},
        {"huge_count.bin", with(8 + 0x1e4, "\xFF\xFF\xFF\xFF"), 2, "declares 4294967295 samples"},
        {"zero_codes.bin", with(8 + 0x268, std::string(4, '\0')), 1, "0 codes a division"},
        {"third_channel.bin", good, 3, "has 2 channels; channel 3"},
        {"odd_width.bin", with(8 + 0x25c, "\x02"), 1, "has a data width of 2"},
        {"bad_magnitude.bin", with(8 + 0x1e8 + 8, "\x20"), 1, "sample rate of magnitude 32"},
        {"no_divisions.bin", with(8 + 0x264, std::string(4, '\0')), 1, "0 horizontal divisions"},
        {"not_siglent.bin", with(8, "\x07"), 1, "header fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        const std::string path = folder.Write(c.name, c.bytes);
        Recording_Host host;
        Run_Options options;
        options.channel = c.channel;
        const Run_Outcome outcome = Run_And_Catch(path, Run_Settings{}, host, options);
        ASSERT_TRUE(outcome.error);
        // The path has to appear in the message as well as the fault, so that someone who analyses
        // many files can tell which one it was.
        EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    }
}

// A sigrok session with logic probes before its analog channels, each channel's floats in
// chunks that split samples, compressed or stored: each channel read by --channel.
TEST(Sample_Sources, Sigrok_Sessions_Read_The_Analog_Channel_Asked_For) {
    std::mt19937 random(13);
    std::vector<std::vector<float>> analog(3);
    for (std::size_t a = 0; a < analog.size(); ++a) {
        // Each analog channel has its own draw at the same amplitude. The levels start at 1.4 from
        // zero, and the thresholds of 1.2 and -1.1 below lie inside that.
        for (const double v : Pulse_Signal(random, 2500, 2.0))
            analog[a].push_back(static_cast<float>(v));
    }
    for (const bool stored : {false, true}) {
        for (int channel = 1; channel <= 3; ++channel) {
            SCOPED_TRACE(std::to_string(channel) + (stored ? " stored" : " deflated"));
            Temp_Folder folder;
            Sr_Spec spec;
            spec.stored = stored;
            const std::vector<float>& chosen = analog[static_cast<std::size_t>(channel - 1)];
            Source_Info info;
            // Has to equal the sample rate that Sr_Bytes writes into its default metadata,
            // otherwise the twin's times would not match those of the session.
            info.rate = 2000;
            Run_Settings settings;
            settings.upper_threshold = "1.2";
            settings.lower_threshold = "-1.1";
            Both_Runs runs;
            // The ending ".sr" matters: by it Run_Both leaves out the reading through a FIFO.
            Run_Both(folder, "session.sr", Sr_Bytes(analog, spec),
                     Text_Twin(std::vector<double>(chosen.begin(), chosen.end()), info), settings,
                     channel, runs);
            Expect_Same(runs, 2500);
            EXPECT_EQ(runs.binary.summary->kind.format, "sigrok-sr");
        }
    }
}

// Remote transfers saved one after another, as "C1:WF ALL,#9...WAVEDESC..." then C2's: each is
// a channel of the file.
TEST(Sample_Sources, Lecroy_Transfers_Saved_One_After_Another_Are_Its_Channels) {
    std::mt19937 random(21);
    std::vector<std::vector<std::int32_t>> raws(2);
    for (auto& raw : raws) {
        for (const double v : Pulse_Signal(random, 2000, 1.0)) {
            raw.push_back(static_cast<std::int32_t>(std::lround(v * 25000)));
        }
    }
    Trc_Spec spec;
    spec.block_prefix = true;
    // With the block prefix set, each transfer carries the length of its own block. Between the
    // two stands only the text of the next query, which the reading has to step over to find the
    // second channel.
    const std::string bytes =
        "C1:WF ALL," + Trc_Bytes(raws[0], spec) + ";C2:WF ALL," + Trc_Bytes(raws[1], spec) + "\n";
    // Both transfers are written from the same spec, so one description of scale and time serves
    // the two channels and only their samples differ.
    Source_Info info;
    info.scale = static_cast<double>(spec.gain);
    info.offset = -static_cast<double>(spec.vertical_offset);
    info.first_time = spec.horizontal_offset;
    info.interval = static_cast<double>(spec.interval);
    Run_Settings settings;
    settings.upper_threshold = "0.1";
    settings.lower_threshold = "-0.9";
    for (int channel = 1; channel <= 2; ++channel) {
        SCOPED_TRACE(channel);
        Temp_Folder folder;
        const std::vector<std::int32_t>& raw = raws[static_cast<std::size_t>(channel - 1)];
        Both_Runs runs;
        Run_Both(folder, "transfers.trc", bytes,
                 Text_Twin(std::vector<double>(raw.begin(), raw.end()), info), settings, channel,
                 runs);
        Expect_Same(runs, 2000);
    }
    Temp_Folder folder;
    Recording_Host host;
    Run_Options options;
    options.channel = 3;
    const Run_Outcome third =
        Run_And_Catch(folder.Write("transfers.trc", bytes), settings, host, options);
    EXPECT_NE(third.message.find("has 2 channels; channel 3 was asked for"), std::string::npos)
        << third.message;
}

TEST(Sample_Sources, A_Lecroy_Sequence_Dates_Each_Segment_From_Its_Trigger) {
    Temp_Folder folder;
    Trc_Spec spec;
    // The 3000 samples divide evenly into segments of 1000, so segment starts fall on samples 0,
    // 1000 and 2000.
    spec.segments = 3;
    // The third segment's trigger before the second's: a step back, which gaps count.
    spec.trigger_times = {0.0, 2.0, 0.5};
    spec.trigger_offsets = {-1e-4, -2e-4, -3e-4};
    std::mt19937 random(3);
    std::vector<std::int32_t> raw;
    std::vector<double> raw_values;
    for (const double v : Pulse_Signal(random, 3000, 1.0)) {
        raw.push_back(static_cast<std::int32_t>(std::lround(v * 25000)));
        raw_values.push_back(static_cast<double>(raw.back()));
    }
    const std::string path = folder.Write("sequence.trc", Trc_Bytes(raw, spec));
    const Capture_Source capture(path);
    const auto source = Open_Sample_Source(capture, capture.Start(64), 0);
    ASSERT_NE(source, nullptr);
    // A reference into the opened source, which therefore has to live until the twin has been
    // written. It is taken from the reader because it carries the time of each segment; the three
    // checks that follow tie it to the spec before the twin relies on it.
    const Source_Info& info = source->Info();
    EXPECT_EQ(info.segment_samples, 1000U);
    // Sample 1000, counted from 0, opens the second segment, at its trigger time of 2.0 plus its
    // offset of -2e-4. Sample 2001 is the second of the third segment, one interval after that
    // segment's start.
    EXPECT_EQ(Sample_Time(1000, info), 2.0 - 2e-4);
    EXPECT_EQ(Sample_Time(2001, info), (0.5 - 3e-4) + static_cast<double>(spec.interval));
    Run_Settings settings;
    settings.upper_threshold = "0.1";
    settings.lower_threshold = "-0.9";
    Both_Runs runs;
    Run_Both(folder, "again.trc", Trc_Bytes(raw, spec), Text_Twin(raw_values, info), settings, 0,
             runs);
    Expect_Same(runs, 3000);
    // The segments' starts are the gaps: one forward, one back, the first after sample 1000.
    const Measure_Report& measured = runs.measured[0].report[Measured_Runs::Binary];
    ASSERT_TRUE(measured.gaps);
    // With a gap factor of 10 the ordinary steps inside a segment do not count. That leaves the
    // jump to the second segment and the step back to the third. A gap is dated by the last sample
    // before it, hence sample 999.
    EXPECT_EQ(measured.gaps->count, 2);
    EXPECT_EQ(measured.gaps->steps_back, 1);
    EXPECT_EQ(measured.gaps->first_time, Sample_Time(999, info));
}

// Files libsndfile writes: FLAC, and a WAV of its own making for the project's WAV reader; each
// also through a FIFO, as it streams.
TEST(Sample_Sources, Sound_Files_Written_By_Libsndfile_Round_Trip) {
    struct Case {
        const char* name;
        int format;
    } const cases[] = {
        {"capture.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"capture.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"capture.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"capture_rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"capture.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
        {"capture.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        // The table uses two sample widths, so whatever is not 16 bits is taken as 24. A row with
        // a third width needs this line changed too.
        const int bits = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 24;
        std::vector<int> frames;  // two channels, the second read
        std::vector<double> second;
        for (const double v : Pulse_Signal(random, 5000, 1.0)) {
            const auto sample = static_cast<int>(std::floor(v * (std::ldexp(1.0, bits - 1) - 1)));
            // The first channel is the second one inverted. Reading it by mistake would turn
            // rising edges into falling ones and not just repeat the expected result.
            frames.push_back(-sample);
            frames.push_back(sample);
            second.push_back(static_cast<double>(sample));
        }
        SF_INFO write_info{};
        write_info.samplerate = 96000;
        write_info.channels = 2;
        write_info.format = c.format;
        const std::string path = folder.File(c.name);
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &write_info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // libsndfile takes ints at the top of 32 bits.
        std::vector<int> shifted;
        shifted.reserve(frames.size());
        // 16-bit samples are multiplied by 65536 and 24-bit ones by 256. A sample of 26213 becomes
        // 1717895168, still below the largest int. Multiplying serves negative samples as well.
        for (const int f : frames) shifted.push_back(f * (1 << (32 - bits)));
        // The count is in frames, not in ints: 5000 frames take the 10000 interleaved values.
        sf_writef_int(file, shifted.data(), static_cast<sf_count_t>(second.size()));
        // The file has to be closed before it is read back below, since libsndfile completes the
        // header and writes out what it has buffered at this point.
        sf_close(file);
        Source_Info info;
        info.rate = 96000;
        info.scale = std::ldexp(1.0, 1 - bits);
        Run_Settings settings;
        settings.upper_threshold = "0.3";
        settings.lower_threshold = "-0.25";
        Both_Runs runs;
        // Run_Both writes the capture under the name it already has in this folder. The bytes have
        // been read in full by then, so the file is replaced by its own content.
        Run_Both(folder, c.name, Read_File(path), Text_Twin(second, info), settings, 2, runs);
        Expect_Same(runs, 5000);
        Recording_Host streamed_host;
        Run_Options options;
        options.channel = 2;
        // Run_Both has streamed these files with the measurements on. This run has none of them
        // and no rate file, so the plain reading of a stream is covered too.
        const Run_Outcome streamed =
            Run_Through_Fifo(folder, Read_File(path), settings, streamed_host, options);
        ASSERT_TRUE(streamed.summary) << streamed.message;
        EXPECT_EQ(streamed.summary->records, 5000);
        EXPECT_EQ(streamed_host.points, runs.text_host.points);
    }
}

// A WAV whose writer could not know its length, through a FIFO as it is written: the same
// result as the file.
TEST(Sample_Sources, A_Wav_Through_A_Fifo_Reads_As_It_Streams) {
    Temp_Folder folder;
    std::mt19937 random(11);
    // At the 1000 bytes a write that Run_Through_Fifo uses, a signal of this length arrives in
    // hundreds of pieces, so the run has to go on through many partial reads.
    std::vector<std::vector<double>> channels{Pulse_Signal(random, 200000, 1.0)};
    for (double& v : channels[0]) v = std::floor(v * 32767);
    Wav_Spec spec;
    spec.open_size = true;
    const std::string bytes = Wav_Bytes(channels, spec);
    const std::string file = folder.Write("file.wav", bytes);
    Run_Settings settings;
    settings.upper_threshold = "0.3";
    settings.lower_threshold = "-0.25";
    Recording_Host from_fifo;
    Recording_Host from_file;
    const Run_Outcome streamed = Run_Through_Fifo(folder, bytes, settings, from_fifo);
    const Run_Outcome whole = Run_And_Catch(file, settings, from_file);
    ASSERT_TRUE(streamed.summary) << streamed.message;
    ASSERT_TRUE(whole.summary) << whole.message;
    EXPECT_EQ(streamed.summary->records, 200000);
    EXPECT_EQ(streamed.summary->transitions, whole.summary->transitions);
    // Pulses of at most 30 samples give more than 3300 periods in 200000 samples, so the bound
    // holds whatever the generator draws.
    EXPECT_GT(whole.summary->transitions, 1000);
    EXPECT_EQ(from_fifo.points, from_file.points);
}

// A stream keeps its first MiB and its latest bytes for the decoder's seeks: back to the start
// and a little back are answered, a step back further or a seek from the end are not, and say
// so.
TEST(Sample_Sources, A_Sound_Stream_Answers_The_Seeks_It_Keeps_Bytes_For) {
    Temp_Folder folder;
    std::string bytes(std::size_t{20} << 20, '\0');
    // The pattern repeats after 251 bytes and takes each value from 0 to 250 once within that
    // span. A read from a wrong place therefore differs, unless it is off by a multiple of 251.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 % 251);
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 20 MiB is far more than a pipe holds, so this write blocks until the test has read on. It
    // needs a thread beside the reader.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    {
        const Capture_Source capture(fifo);
        Sound_Stream_Io io(capture);
        SF_VIRTUAL_IO operations = Sound_Stream_Io::Operations();
        std::string got(4096, '\0');
        // Seeks, reads and tells in turn, as a decoder would, and compares the bytes with the
        // original. It leaves the position 4096 bytes after `offset`, from which the next step
        // counts as forwards or back.
        const auto read_at = [&](sf_count_t offset) {
            EXPECT_EQ(operations.seek(offset, SEEK_SET, &io), offset);
            EXPECT_EQ(operations.read(got.data(), 4096, &io), 4096);
            EXPECT_EQ(operations.tell(&io), offset + 4096);
            return got == bytes.substr(static_cast<std::size_t>(offset), 4096);
        };
        EXPECT_TRUE(read_at(100));
        EXPECT_TRUE(read_at(15 << 20));             // forwards, past what was read
        EXPECT_TRUE(read_at(0));                    // back to the start
        EXPECT_TRUE(read_at((15 << 20) - 100000));  // a little back
        // Checked before the first refusal, as the text records a seek that could not be answered
        // and would no longer be empty afterwards.
        EXPECT_TRUE(io.Unanswered_Seek().empty());
        // Byte 2097152 lies past the first MiB that is kept and some 13 MiB behind the position
        // reached, too far for the latest bytes. The seek reports failure with -1, and the message
        // names the byte asked for.
        EXPECT_EQ(operations.seek(2 << 20, SEEK_SET, &io), -1);
        EXPECT_NE(io.Unanswered_Seek().find("a step back to byte 2097152"), std::string::npos)
            << io.Unanswered_Seek();
        EXPECT_EQ(operations.seek(0, SEEK_END, &io), -1);
        EXPECT_NE(io.Unanswered_Seek().find("from the end"), std::string::npos);
        // To its end, which reads as the end.
        EXPECT_TRUE(read_at((20 << 20) - 4096));
        EXPECT_EQ(operations.read(got.data(), 4096, &io), 0);
    }
    writer.join();
}

// Every bad input ends the run with a message that names the file and says what is wrong.
TEST(Sample_Sources, Bad_Files_Get_A_Clear_Error) {
    std::vector<std::vector<double>> stereo{{0, 100, 200, 300, 400, 500}, {0, 1, 2, 3, 4, 5}};
    // The faulty WAVs below start from this file. The single bytes changed in them are fields of
    // the standard WAV header: channels at 22, sample rate at 24 and bits per sample at 34.
    const std::string good = Wav_Bytes(stereo, Wav_Spec{});
    std::string zero_channels = good;
    zero_channels[22] = zero_channels[23] = 0;
    std::string zero_rate = good;
    for (int k = 24; k < 28; ++k) zero_rate[static_cast<std::size_t>(k)] = 0;
    std::string twelve_bits = good;
    twelve_bits[34] = 12;
    // The first 36 bytes are the RIFF header and the whole fmt chunk, so the file breaks off
    // cleanly just where another chunk would begin.
    std::string wav_no_data = good.substr(0, 36);
    // The samples are 2-byte words, so taking ten bytes off the end for "cut_samples.trc" leaves
    // 95 of the 100.
    std::string trc = Trc_Bytes(std::vector<std::int32_t>(100, 5), Trc_Spec{});
    std::string trc_negative = trc;
    // Four bytes of 0xFF are -1 as a signed 32-bit number, which is the negative length the
    // message reports.
    for (int k = 60; k < 64; ++k) trc_negative[static_cast<std::size_t>(k)] = '\xFF';
    std::string trc_zero_interval = trc;
    for (int k = 176; k < 180; ++k) trc_zero_interval[static_cast<std::size_t>(k)] = 0;
    const std::string isf = Isf_Bytes(std::vector<std::int32_t>(100, 5), Isf_Spec{});
    std::string isf_ascii = isf;
    // The replacement has the same length as what it replaces, so nothing after it moves. Should
    // Isf_Bytes ever write the field differently, find would give npos and replace would throw,
    // and the case could not pass unnoticed with an unchanged file.
    isf_ascii.replace(isf_ascii.find("ENCDG BIN"), 9, "ENCDG ASC");
    std::string isf_no_ymult = isf;
    isf_no_ymult.replace(isf_no_ymult.find("YMULT"), 5, "ZMULT");
    // Three equal waveforms, the last one at the end of the file. Cutting 8 bytes takes two 4-byte
    // floats from the third alone, hence 98 points in its message.
    const std::string bin =
        Bin_Bytes(std::vector<Bin_Waveform>(3, Bin_Waveform{std::vector<float>(100, 1.0f)}));
    std::string bin_huge = bin;
    // Here the same four bytes of 0xFF are an unsigned count, 4294967295. The run has to refuse it
    // and not try to read that many waveforms.
    for (int k = 8; k < 12; ++k) bin_huge[static_cast<std::size_t>(k)] = '\xFF';
    // Found by the fuzzer: a trigger-time block declared far larger than the file was allocated
    // before it was read.
    Trc_Spec sequence;
    sequence.segments = 2;
    sequence.trigger_times = {0.0, 1.0};
    sequence.trigger_offsets = {0.0, 0.0};
    std::string trc_huge_triggers = Trc_Bytes(std::vector<std::int32_t>(100, 5), sequence);
    // Low byte first, FF FF FF 7F is 2147483647, the largest positive 32-bit length, so the check
    // for negative lengths cannot be what catches it.
    for (int k = 48; k < 52; ++k)
        trc_huge_triggers[static_cast<std::size_t>(k)] = k == 51 ? '\x7F' : '\xFF';
    const std::vector<std::vector<float>> two{std::vector<float>(100, 1.0f),
                                              std::vector<float>(100, 2.0f)};
    Sr_Spec sr_zero_rate;
    sr_zero_rate.samplerate = "0 Hz";
    Sr_Spec no_analog;
    // Names a logic probe and no analog channel, so the session can be read as far as its metadata
    // but offers nothing to measure.
    no_analog.metadata = "[global]\n[device 1]\nsamplerate=1 MHz\ntotal probes=1\nprobe1=D0\n";
    Sr_Spec stored;
    stored.stored = true;
    stored.chunk_bytes = 400;
    // An entry whose declared size (in its local and central headers) is far beyond its data.
    std::string sr_huge_entry = Sr_Bytes(two, stored);
    // A zip names each entry twice, in its local header and in the central directory, and both
    // places have to be changed. Searching on from at + 1 finds the second after the first.
    for (std::size_t at = sr_huge_entry.find("analog-1-9-1"); at != std::string::npos;
         at = sr_huge_entry.find("analog-1-9-1", at + 1)) {
        // In a central header the name starts at byte 46 and the uncompressed size at 24, so the
        // size lies 22 bytes before the name. In a local header they are at 30 and 22, 8 bytes
        // apart. The signature 46 bytes back tells which one it is, and the test of `at` keeps the
        // subtraction from wrapping.
        const std::size_t size_field =
            at >= 46 && sr_huge_entry.compare(at - 46, 4, "PK\x01\x02") == 0 ? at - 22 : at - 8;
        for (int k = 0; k < 4; ++k)
            sr_huge_entry[size_field + static_cast<std::size_t>(k)] = '\x7F';
    }
    // The name is part of the case, since the file is written under it: some rows fail only
    // because the extension and the content disagree. A channel of 0 asks for none.
    struct Case {
        const char* name;
        std::string bytes;
        int channel;
        const char* says;
    } const cases[] = {
        {"zero_channels.wav", zero_channels, 0, "declares 0 channels"},
        {"zero_rate.wav", zero_rate, 0, "declares a sample rate of 0"},
        {"twelve_bits.wav", twelve_bits, 0, "with 12 bits"},
        {"cut_header.wav", good.substr(0, 30), 0, "ends inside its fmt chunk"},
        {"no_data.wav", wav_no_data, 0, "no data chunk was found"},
        {"cut_samples.wav", good.substr(0, good.size() - 3), 0, "declares 6 samples"},
        {"third_channel.wav", good, 3, "has 2 channels; channel 3 was asked for"},
        {"one_sample.wav", Wav_Bytes({{5}}, Wav_Spec{}), 0,
         "(wav) holds 1 sample(s) in its channel 1"},
        {"cut_descriptor.trc", trc.substr(0, 200), 0, "ends inside its WAVEDESC block"},
        {"cut_samples.trc", trc.substr(0, trc.size() - 10), 0,
         "declares 100 samples, but the file holds only 95"},
        {"negative_count.trc", trc_negative, 0, "negative length"},
        {"zero_interval.trc", trc_zero_interval, 0, "HORIZ_INTERVAL of 0"},
        {"huge_trigger_block.trc", trc_huge_triggers, 0,
         "declares a trigger-time block of 2147483647 bytes"},
        {"second_waveform.trc", trc, 2, "has 1 channel; channel 2"},
        {"cut_curve.isf", isf.substr(0, isf.size() - 5), 0,
         "declares a curve of 100 points, but the file holds only 98"},
        {"ascii.isf", isf_ascii, 0, "encoding ASC"},
        {"no_curve.isf", isf.substr(0, 100), 0, "has no \":CURVE #\" block"},
        {"no_multiplier.isf", isf_no_ymult, 0, "has no YMU"},
        {"fourth_waveform.bin", bin, 4, "has 3 channels; channel 4"},
        {"cut_waveform.bin", bin.substr(0, bin.size() - 8), 3,
         "declares 100 points in its waveform 3, but the file holds only 98"},
        {"cut_header.bin", bin.substr(0, 60), 1, "ends inside the header of its waveform 1"},
        {"huge_count.bin", bin_huge, 1, "declares 4294967295 waveforms"},
        {"third_channel.sr", Sr_Bytes(two, Sr_Spec{}), 3, "has 2 channels; channel 3"},
        {"zero_rate.sr", Sr_Bytes(two, sr_zero_rate), 0, "has a sample rate of \"0 Hz\""},
        {"no_analog.sr", Sr_Bytes({}, no_analog), 0, "has no analog channel"},
        {"no_metadata.sr", "PK\x03\x04" + std::string(200, '\0'), 0,
         "is not a zip that can be read"},
        {"huge_entry.sr", sr_huge_entry, 0,
         "has a damaged entry \"analog-1-9-1\": Zip archive inconsistent"},
        {"junk.flac", "fLaC" + std::string(100, 'x'), 0, "cannot be read"},
        {"text.wav", Header_Line() + "0,1\r\n1,2\r\n", 0,
         "is named as a WAV sound file, but its content is text"},
        {"sound.csv", good, 0, "is named as text (a CSV capture), but its content is a WAV"},
        {"text_channel.csv", Header_Line() + "0,1\r\n1,2\r\n", 2,
         "choose its value with --value-column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        const std::string path = folder.Write(c.name, c.bytes);
        Recording_Host host;
        Run_Options options;
        options.channel = c.channel;
        const Run_Outcome outcome = Run_And_Catch(path, Run_Settings{}, host, options);
        ASSERT_TRUE(outcome.error);
        EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
        // Only a part of the message is compared, the part that tells the fault and its numbers.
        // The rest may be reworded freely.
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    }
}

// A header that cannot be read fails where a text capture's does: after the rate file is
// created (empty) and the title set, before the chart is reset.
TEST(Sample_Sources, A_Bad_Header_Leaves_What_A_Bad_Text_Header_Leaves) {
    std::vector<std::vector<double>> mono{{0, 100, 200, 300, 400, 500}};
    std::string zero_channels = Wav_Bytes(mono, Wav_Spec{});
    zero_channels[22] = zero_channels[23] = 0;
    Temp_Folder folder;
    const std::string path = folder.Write("bad.wav", zero_channels);
    // The rate file is given content beforehand. Only so does the empty file found at the end
    // prove that the run truncated it, which a missing file could not tell from a run that never
    // came that far.
    folder.Write("bad_out.csv", "an earlier run's lines\r\n");
    Run_Settings settings;
    settings.rate_file = true;
    Recording_Host host;
    const Run_Outcome outcome = Run_And_Catch(path, settings, host);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(host.started_name, "bad.wav");
    // The reset of the chart is counted here. Zero means the run stopped before it, so an earlier
    // chart would still be standing.
    EXPECT_EQ(host.records_ready, 0);
    EXPECT_EQ(Read_File(folder.File("bad_out.csv")), "");
}

// The thresholds in raw units give, for every raw value, exactly what comparing its scaled
// value gives: thresholds that fall on a value exactly, between two, beyond the range, with
// scales that round, a negative scale and a zero one.
TEST(Sample_Sources, Raw_Bounds_Agree_With_The_Scaled_Comparison_Everywhere) {
    struct Case {
        double scale;
        double offset;
        double upper;
        double lower;
    } const cases[] = {
        {1.0 / 32768, 0.0, 0.5, -0.5},  // thresholds on raw values exactly
        {1.0 / 32768, 0.0, 0.30000000000000004, 0.1},
        {0.01, -0.5, 0.07, -0.3},       // 0.01 rounds: values near 0.07 are not k/100
        {4e-5, 0.25, 1.3107, -1.3108},  // at and beyond the ends
        {-0.001, 0.002, 1.5, -2.5},     // a negative scale reverses the order
        {0.0, 0.7, 1.0, 0.5},           // constant
        {3.0517578125e-05, -1.0, -0.9999694824, 0.0},
    };
    for (const Case& c : cases) {
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.offset));
            Source_Info info;
            info.scale = c.scale;
            info.offset = c.offset;
            const Value_Conditions conditions({c.upper, c.lower}, polarity);
            // For the narrow widths each raw value is tried, all 65536 of them for 16 bits. An
            // error of one in a bound thus cannot hide between samples that happen to be tested.
            const Raw_Conditions raw16 = Raw_Conditions_For(conditions, info, -32768, 32767);
            for (std::int64_t r = -32768; r <= 32767; ++r) {
                ASSERT_EQ(raw16.Of(r), conditions.Of(Sample_Value(static_cast<double>(r), info)))
                    << r;
            }
            const Raw_Conditions raw8 = Raw_Conditions_For(conditions, info, -128, 127);
            for (std::int64_t r = -128; r <= 127; ++r) {
                ASSERT_EQ(raw8.Of(r), conditions.Of(Sample_Value(static_cast<double>(r), info)))
                    << r;
            }
            // 32 bits: around each bound, where the rounding decides.
            Source_Info wide = info;
            // 32-bit values are 65536 times as many, so the scale shrinks by the same factor and
            // the range covers the same values as with 16 bits: 2147483648 / 65536 = 32768. The
            // thresholds stay as near to the range as they were.
            wide.scale = c.scale / 65536;
            const Raw_Conditions raw32 = Raw_Conditions_For(conditions, wide, INT32_MIN, INT32_MAX);
            for (const std::int64_t bound : raw32.above) {
                // Seven values are tried around each bound, as walking through 2^32 of them would
                // take too long. The limits keep r within 32 bits when a bound lies at or beyond
                // an end of the range, and the 64-bit type lets bound + 3 pass that end without
                // overflow.
                for (std::int64_t r = std::max<std::int64_t>(INT32_MIN, bound - 3);
                     r <= std::min<std::int64_t>(INT32_MAX, bound + 3); ++r) {
                    ASSERT_EQ(raw32.Of(r),
                              conditions.Of(Sample_Value(static_cast<double>(r), wide)))
                        << r;
                }
            }
        }
    }
}

// Progress is told as the samples are read, on one thread or many, and Cancel ends the run
// there (the workers stopped and joined) with nothing after it.
TEST(Sample_Sources, Progress_And_Cancel_On_One_Thread_And_Many) {
    Temp_Folder folder;
    std::mt19937 random(17);
    std::vector<std::int32_t> raw;
    // The signal has to be long enough for progress to be told at least twice on one thread and on
    // four, as asserted below. In a short file the run could be over before the cancelling takes
    // effect.
    for (const double v : Pulse_Signal(random, 10'000'000, 1.0)) {
        // Rounded to at most 90 on either side, which fits the single bytes chosen below.
        raw.push_back(static_cast<std::int32_t>(std::lround(v * 100)));
    }
    Trc_Spec spec;
    spec.words = false;
    const std::string path = folder.Write("long.trc", Trc_Bytes(raw, spec));
    Run_Settings settings;
    settings.upper_threshold = "0.1";
    settings.lower_threshold = "-0.9";
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        Run_Options options;
        options.threads = threads;
        Recording_Host whole;
        const Run_Outcome finished = Run_And_Catch(path, settings, whole, options);
        ASSERT_TRUE(finished.summary) << finished.message;
        ASSERT_GE(whole.progress.size(), 2U);
        // The amount done has to grow with each call, also when several threads finish their
        // pieces out of order, and the total has to stay the same throughout.
        for (std::size_t k = 1; k < whole.progress.size(); ++k) {
            EXPECT_GT(whole.progress[k].first, whole.progress[k - 1].first);
            EXPECT_EQ(whole.progress[k].second, whole.progress[0].second);
        }
        Recording_Host cancelled;
        // The first run's points serve as the measure: cancelled at its first progress call, the
        // second run must have delivered fewer, and must not have reported a finish.
        cancelled.cancel_at_progress_call = 1;
        const Run_Outcome stopped = Run_And_Catch(path, settings, cancelled, options);
        ASSERT_TRUE(stopped.error);
        EXPECT_EQ(*stopped.error, Analysis_Error::Kind::Cancelled);
        EXPECT_FALSE(cancelled.finished_transitions);
        EXPECT_LT(cancelled.points.size(), whole.points.size());
    }
}

// The examples hold the signal of engine_run_up.csv in each format: its 156 transitions.
TEST(Sample_Sources, The_Binary_Examples_Give_The_Transitions_Of_The_Text_One) {
    const std::pair<const char*, int> examples[] = {
        {"engine_run_up.wav", 1},         {"engine_run_up.trc", 1},
        {"engine_run_up.isf", 1},         {"engine_run_up.bin", 1},
        {"engine_run_up.sr", 1},          {"engine_run_up.bin", 2},
        {"engine_run_up_siglent.bin", 1}, {"engine_run_up_siglent.bin", 2},
    };
    for (const auto& [name, channel] : examples) {
        SCOPED_TRACE(std::string(name) + " channel " + std::to_string(channel));
        Run_Settings settings;
        if (std::string(name).ends_with(".wav")) {
            // Samples of the WAV are fractions of full scale, so 0.4 and 0.1 stand for 4 V and 1
            // V.
            settings.upper_threshold = "0.4";  // full scale is 10 V
            settings.lower_threshold = "0.1";
        }
        if (channel == 2) {  // the sensor inverted
            // Inverting the signal turns a rise from 1 to 4 into a fall from -1 to -4. The upper
            // threshold thus comes from the former lower one, the edges searched for are the
            // falling ones, and the count of 156 stays the same.
            settings.polarity = Edge_Polarity::Falling;
            settings.upper_threshold = "-1";
            settings.lower_threshold = "-4";
        }
        Recording_Host host;
        Run_Options options;
        options.channel = channel;
        const Run_Outcome outcome =
            Run_And_Catch(std::string(KIRAVO_EXAMPLES_DIR) + "/" + name, settings, host, options);
        ASSERT_TRUE(outcome.summary) << outcome.message;
        EXPECT_EQ(outcome.summary->records, 6000);
        EXPECT_EQ(outcome.summary->transitions, 156);
    }
}

// The window's signal view: the run's outline of a binary capture holds every sample in its
// buckets' extremes, and a bucket's samples read again are the capture's own, on a file with
// random access (TRC) and on one read forwards (FLAC).
TEST(Sample_Sources, The_Outline_And_A_Span_Read_Again_Show_The_Samples) {
    std::mt19937 random(23);
    const std::vector<double> signal = Pulse_Signal(random, 100'000, 1.0);
    Temp_Folder folder;
    std::vector<std::int32_t> raw;
    raw.reserve(signal.size());
    // At most 22500 on either side, so the same raw values fit the 16-bit shorts written to the
    // FLAC file below.
    for (const double v : signal) raw.push_back(static_cast<std::int32_t>(std::lround(v * 25000)));
    Trc_Spec spec;
    const std::string trc = folder.Write("view.trc", Trc_Bytes(raw, spec));
    SF_INFO write_info{};
    write_info.samplerate = 48000;
    write_info.channels = 1;
    write_info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const std::string flac = folder.File("view.flac");
    SNDFILE* file = sf_open(flac.c_str(), SFM_WRITE, &write_info);
    ASSERT_NE(file, nullptr);
    std::vector<short> shorts;
    shorts.reserve(raw.size());
    for (const std::int32_t r : raw) shorts.push_back(static_cast<short>(r));
    sf_writef_short(file, shorts.data(), static_cast<sf_count_t>(shorts.size()));
    // Closed before the run opens the path, as the file is complete only then.
    sf_close(file);
    for (const std::string& path : {trc, flac}) {
        SCOPED_TRACE(path);
        Signal_Outline outline;
        Run_Options options;
        options.outline = &outline;
        Recording_Host host;
        // The thresholds are left at their defaults and the transitions are not checked. The run
        // is made for its outline, which it fills through the pointer in the options.
        const Run_Outcome outcome = Run_And_Catch(path, Run_Settings{}, host, options);
        ASSERT_TRUE(outcome.summary) << outcome.message;
        EXPECT_EQ(outline.Records(), 100'000);
        ASSERT_GT(outline.Buckets().size(), 100U);
        // A bucket from the middle, so that reading it again has to get to a place well inside the
        // file: by a jump in the TRC, by decoding up to it in the FLAC.
        const Signal_Bucket bucket = outline.Buckets()[outline.Buckets().size() / 2];
        const std::vector<Sample> span =
            Read_Signal_Span(path, Capture_Layout(), bucket, bucket.records);
        ASSERT_EQ(static_cast<std::int64_t>(span.size()), bucket.records);
        EXPECT_EQ(span.front().time, bucket.first_time);
        EXPECT_EQ(span.back().time, bucket.last_time);
        double low = span.front().value;
        double high = low;
        // The extremes are computed afresh from the samples read again and must equal those of the
        // outline exactly. A span shifted by even a few samples would miss them, or the times of
        // its ends.
        for (const Sample& sample : span) {
            low = std::min(low, sample.value);
            high = std::max(high, sample.value);
        }
        EXPECT_EQ(low, bucket.min_value);
        EXPECT_EQ(high, bucket.max_value);
        // Records are counted from 1, and the raw vector from 0.
        const auto k = static_cast<std::size_t>(bucket.first_record - 1);
        if (path == trc) {
            EXPECT_EQ(span.front().value,
                      static_cast<double>(raw[k]) * static_cast<double>(spec.gain) -
                          static_cast<double>(spec.vertical_offset));
        } else {
            // 16-bit samples are scaled by 1/32768, so a raw 20000 reads as 0.6103515625 exactly.
            // The TRC branch above uses the gain and offset of its spec instead.
            EXPECT_EQ(span.front().value, static_cast<double>(raw[k]) / 32768.0);
        }
    }
}

// The integer loop is the AVX2 one where the processor has it, unless the baseline is asked for
// (the suite runs again that way).
TEST(Sample_Sources, The_Integer_Loop_Is_Chosen_By_The_Processor) {
    // The variable counts as set whatever its value, even an empty one, because only its presence
    // is tested. The expectation has to follow the same rule as the choice in the library, or the
    // second run of the suite would fail here.
    const bool wide =
        __builtin_cpu_supports("avx2") && std::getenv("KIRAVO_BASELINE_INSTRUCTIONS") == nullptr;
    EXPECT_STREQ(Sample_Reading_Implementation(), wide ? "avx2" : "baseline");
}

}  // namespace
}  // namespace kiravo::test
