// The gaps in time as every driver and piece size finds them: the reading tells most steps from
// the times' digits and reads only the others exactly, so each capture here puts steps where
// the digits alone could decide otherwise than the exact rule (steps of exactly K usual
// intervals and one place more, long and truncated mantissas, changing widths and exponents,
// negative times, steps back by one place, repeated times, pieces whose own steps hide a gap).
// Every run must report what the exact rule gives on the times read one by one, and give the
// rates that a run whose pieces are too small to sum anything up gives.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/detect/time_gaps.h"
#include "analysis/extract_transitions.h"
#include "analysis/measurement.h"
#include "support/capture_fixture.h"
#include "support/capture_forms.h"
#include "support/every_path.h"
#include "support/recording_host.h"
#include "support/reference_reader.h"
#include "support/run_outcome.h"

namespace kiravo {
namespace {

struct Gaps_Case {
    std::string name;
    std::vector<std::string> times;
    double factor = 10.0;
};

std::string Capture_Of(const std::vector<std::string>& times) {
    std::string text = test::Header_Line();
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Pulses of four samples high, four low: a transition every eight records.
        text += times[i] + (i % 8 < 4 ? ",0.5\r\n" : ",4.75\r\n");
    }
    return text;
}

std::string Printed(const char* format, double time) {
    char text[64];
    std::snprintf(text, sizeof text, format, time);
    return text;
}

std::string Shortest(double time) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, time).ptr;
    return {text, end};
}

// What the exact rule gives, each time read as a double.
Measure_Report::Gaps Exact_Gaps(const Gaps_Case& capture) {
    Time_Gaps gaps(capture.factor);
    std::int64_t record = 0;
    for (const std::string& text : capture.times) {
        double time = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), time);
        gaps.Time(time, ++record);
    }
    gaps.Finish();
    return {gaps.Count(), gaps.Steps_Back(), gaps.First_Time()};
}

std::vector<Gaps_Case> Cases() {
    std::vector<Gaps_Case> cases;
    {
        // Fixed decimals: every 50 records a step of exactly ten usual intervals, every 70 one
        // place more, every 90 one place less.
        Gaps_Case c{"steps of exactly K intervals, six decimals", {}};
        long long micro = 12000000;
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Printed("%.6f", static_cast<double>(micro) * 1e-6));
            micro += i % 50 == 49 ? 1000 : i % 70 == 69 ? 1001 : i % 90 == 89 ? 999 : 100;
        }
        cases.push_back(c);
    }
    {
        // After its first records the capture steps twice as far: a piece's least step is then
        // two usual intervals, and the steps near ten of them are not among those it lists.
        Gaps_Case c{"pieces whose own steps hide the gaps", {}};
        long long micro = 0;
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Printed("%.6f", static_cast<double>(micro) * 1e-6));
            micro += i < 6 ? 100 : i % 40 == 39 ? 1000 : i % 60 == 59 ? 1001 : 200;
        }
        cases.push_back(c);
    }
    {
        // Binary fractions printed with 19 digits: the steps of ten intervals are exactly the
        // gap's length as doubles, and one place of 1000 more.
        Gaps_Case c{"numpy's %.18e, steps of exactly K intervals and one ulp more", {}};
        const double interval = std::ldexp(1.0, -20);
        double time = 1000.0;
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Printed("%.18e", time));
            time += i % 50 == 49   ? 10 * interval
                    : i % 70 == 69 ? std::nextafter(10 * interval, 1.0)
                                   : interval;
            if (i % 110 == 109) time = std::nextafter(time + 10 * interval, 2000.0);
        }
        cases.push_back(c);
    }
    {
        // Shortest digits across zero: widths change at every decade, the sign flips, and
        // twice the time steps back by one place of its last digit.
        Gaps_Case c{"negative times, shortest digits, steps back by one ulp", {}};
        for (int i = 0; i < 3000; ++i) {
            double time = (i - 1500) * 1e-4;
            if (i % 777 == 0) time = std::nextafter((i - 1 - 1500) * 1e-4, -1.0);
            c.times.push_back(Shortest(time));
        }
        cases.push_back(c);
    }
    {
        // Shortest digits of 17 places, whose last two the reading drops: neighbours that
        // differ only there (forward and back), repeats, and steps of ten intervals.
        Gaps_Case c{"long mantissas that differ past the kept digits", {}};
        double time = 0.1;
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Shortest(time));
            time = i % 30 == 29   ? std::nextafter(time, 1.0)
                   : i % 97 == 96 ? std::nextafter(time, 0.0)
                   : i % 45 == 44 ? time
                   : i % 50 == 49 ? time + 1e-4
                                  : time + 1e-5;
        }
        cases.push_back(c);
    }
    {
        // Exponents that change: printf's %.6e keeps seven digits, so past 1000 the time
        // stands still or steps by about two usual intervals, as long as a gap at 2.
        Gaps_Case c{"exponents and widths that change, repeated times", {}, 2.0};
        for (int i = 0; i < 3000; ++i) c.times.push_back(Printed("%.6e", 999.5 + i * 5e-4));
        cases.push_back(c);
    }
    {
        // The same steps in fixed decimals of every width, and a factor near 1.
        Gaps_Case c{"a factor of 1.5 on widths that change", {}, 1.5};
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Printed("%.5f", 9.99 + i * 1e-5 * (i % 13 == 12 ? 1.6 : 1.0)));
        }
        cases.push_back(c);
    }
    {
        // Steps of whole seconds, where the digits that tell them lie on both sides of the
        // point (tenths) and then before the end of times without one: steps of exactly K
        // intervals, a tenth more and less, and back by one.
        Gaps_Case c{"whole steps over the point and without one", {}};
        long long tenths = 120000;
        for (int i = 0; i < 3000; ++i) {
            const double time = static_cast<double>(tenths) / 10.0;
            c.times.push_back(Printed(i < 1500 ? "%.1f" : "%.0f", time));
            tenths += i % 50 == 49   ? 100
                      : i % 70 == 69 ? 101
                      : i % 90 == 89 ? 99
                      : i % 333 == 0 ? -10
                                     : 10;
        }
        cases.push_back(c);
    }
    {
        // The sample interval grows a hundredfold: every step after that is a gap.
        Gaps_Case c{"every step a gap after the first hundred", {}};
        double time = 0.0;
        for (int i = 0; i < 3000; ++i) {
            c.times.push_back(Printed("%.4f", time));
            time += i < 100 ? 0.001 : 0.1;
        }
        cases.push_back(c);
    }
    return cases;
}

struct Gaps_Run {
    std::string error;
    std::optional<Measure_Report::Gaps> gaps;
    std::vector<std::pair<std::int64_t, double>> points;
};

Gaps_Run Run_Gaps(const std::string& path, const Gaps_Case& capture, unsigned threads,
                  std::size_t piece_bytes) {
    Run_Options options;
    options.measure.gap_factor = capture.factor;
    options.measure.split_at_gaps = true;
    options.threads = threads;
    options.chunk_bytes = piece_bytes;
    options.stream_read_bytes = piece_bytes;
    options.read_ahead_bytes = 64;
    Measure_Report report;
    options.measure_report = &report;
    test::Recording_Host host;
    const test::Run_Outcome outcome = test::Run_And_Catch(path, Run_Settings{}, host, options);
    Gaps_Run run;
    if (outcome.error) run.error = outcome.message;
    run.gaps = report.gaps;
    run.points = host.points;
    return run;
}

TEST(Time_Steps, EveryPieceSizeFindsTheGapsOfTheExactRule) {
    test::Temp_Folder folder;
    for (const Gaps_Case& capture : Cases()) {
        SCOPED_TRACE(capture.name);
        const std::string path = folder.Write("capture.csv", Capture_Of(capture.times));
        const Measure_Report::Gaps exact = Exact_Gaps(capture);
        // Pieces of 7 bytes hold less than a record each: the joiner takes every time itself.
        const Gaps_Run one_by_one = Run_Gaps(path, capture, 1, 7);
        ASSERT_EQ(one_by_one.error, "");
        ASSERT_TRUE(one_by_one.gaps);
        EXPECT_GT(exact.count, 0);
        EXPECT_EQ(one_by_one.gaps->count, exact.count);
        const struct {
            unsigned threads;
            std::size_t piece_bytes;
        } paths[] = {{1, 64},  {1, 1000}, {1, 1 << 20}, {4, 64},
                     {4, 700}, {4, 4096}, {0, 100},     {0, 1 << 16}};
        for (const auto& [threads, piece_bytes] : paths) {
            SCOPED_TRACE(std::to_string(threads) + " thread(s), pieces of " +
                         std::to_string(piece_bytes) + " bytes");
            const Gaps_Run run = Run_Gaps(path, capture, threads, piece_bytes);
            ASSERT_EQ(run.error, "");
            ASSERT_TRUE(run.gaps);
            EXPECT_EQ(run.gaps->count, exact.count);
            EXPECT_EQ(run.gaps->steps_back, exact.steps_back);
            EXPECT_EQ(run.gaps->first_time, exact.first_time);
            // The rates split where the gaps are: the same records on every path.
            EXPECT_EQ(run.points, one_by_one.points);
        }
    }
}

// Random captures in every number form with gaps, steps back and near misses of both, and the
// mixed records of every form's near misses (signs, lone points, long digits, blanks, odd field
// counts): with gaps reported, every path gives the reference reader's rates and the exact
// rule's gaps on the reference reader's times.
TEST(Time_Steps, RandomCapturesGiveTheReferenceRatesAndTheExactGaps) {
    test::Temp_Folder folder;
    int with_gaps = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        std::string content = test::Header_Line();
        const test::Number_Form form = test::Every_Number_Form[seed % 6];
        if (seed % 4 == 0) {
            content += test::Mixed_Records(random, 3000, false);
        } else {
            std::uniform_int_distribution<int> dice(0, 399);
            double shift = 0.0;
            for (auto [time, value] : test::Pulsed_Signal(random, 3000)) {
                const int roll = dice(random);
                // About ten usual intervals (0.5 ms) on either side, or back by one.
                if (roll == 0) shift += 0.0045;
                if (roll == 1) shift += 0.0050;
                if (roll == 2) shift += 0.0055;
                if (roll == 3) shift -= 0.0005;
                content += test::Format_Record(time + shift, value, form);
            }
        }
        test::Reference_Settings reference_settings;
        const test::Reference_Result reference = test::Reference_Run(content, reference_settings);
        if (reference.error) continue;  // a capture that stops is the other tests' to judge
        Gaps_Case capture{"seed " + std::to_string(seed) + ", " + test::Form_Name(form), {}};
        Time_Gaps exact(capture.factor);
        std::int64_t record = 0;
        for (const auto& [time, value] : reference.records) exact.Time(time, ++record);
        exact.Finish();
        if (exact.Count() > 0) ++with_gaps;
        SCOPED_TRACE(capture.name);
        const std::string path = folder.Write("capture.csv", content);
        const struct {
            unsigned threads;
            std::size_t piece_bytes;
        } paths[] = {{1, 1 << 20}, {4, 333}, {4, 4096}, {0, 1000}};
        for (const auto& [threads, piece_bytes] : paths) {
            SCOPED_TRACE(std::to_string(threads) + " thread(s), pieces of " +
                         std::to_string(piece_bytes) + " bytes");
            Run_Options options;
            options.measure.gap_factor = capture.factor;
            options.threads = threads;
            options.chunk_bytes = piece_bytes;
            options.stream_read_bytes = piece_bytes;
            Measure_Report report;
            options.measure_report = &report;
            test::Recording_Host host;
            const test::Run_Outcome run = test::Run_And_Catch(path, Run_Settings{}, host, options);
            ASSERT_FALSE(run.error) << run.message;
            EXPECT_EQ(host.points, reference.points);
            ASSERT_TRUE(report.gaps);
            EXPECT_EQ(report.gaps->count, exact.Count());
            EXPECT_EQ(report.gaps->steps_back, exact.Steps_Back());
            EXPECT_EQ(report.gaps->first_time, exact.First_Time());
        }
    }
    EXPECT_GE(with_gaps, 16);
}

// With every option on, the file on one and more threads, the streaming driver, a pipe and a
// FIFO give one result on the captures whose gaps the digits alone could misjudge.
TEST(Time_Steps, EveryPathGivesOneResultWithEveryOptionOn) {
    Measure_Options every;
    every.holdoff = 1e-6;
    every.max_step_percent = 1000;
    every.pulses_per_rev = 2;
    every.crossing = Measure_Options::Crossing::Interpolate;
    every.both_edges = true;
    every.split_at_gaps = true;
    for (const Gaps_Case& gaps : Cases()) {
        test::Capture_Case capture;
        capture.name = gaps.name;
        capture.content = Capture_Of(gaps.times);
        every.gap_factor = gaps.factor;
        std::optional<test::Path_Outcome> first;
        for (const test::Capture_Path& path : test::Every_Path()) {
            SCOPED_TRACE(capture.name + ", " + path.Name());
            const test::Path_Outcome outcome = test::Run_On_Path(capture, path, every);
            ASSERT_FALSE(outcome.error) << outcome.message;
            if (!first) {
                first = outcome;
                EXPECT_GT(outcome.summary->transitions, 300);
                continue;
            }
            EXPECT_EQ(outcome.points, first->points);
            EXPECT_EQ(test::Difference_Between_Paths(*first, outcome), "");
        }
    }
}

}  // namespace
}  // namespace kiravo
