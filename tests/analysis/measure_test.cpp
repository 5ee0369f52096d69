// The measurements beyond one rate per transition, on synthetic signals whose answers are known
// from their making.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/detect/crossing_time.h"
#include "analysis/detect/duty_cycle.h"
#include "analysis/detect/edge_qualifier.h"
#include "analysis/detect/interval_jitter.h"
#include "analysis/extract_transitions.h"
#include "analysis/measurement.h"
#include "analysis/run_statistics.h"
#include "support/capture_fixture.h"
#include "support/every_path.h"
#include "support/recording_host.h"
#include "support/run_outcome.h"

namespace kiravo {
namespace {

using test::Header_Line;
using test::Read_File;
using test::Recording_Host;
using test::Temp_Folder;

struct Record {
    double time;
    double value;
};

std::string Capture_Of(const std::vector<Record>& records) {
    std::string text = Header_Line();
    char line[64];
    for (const Record& record : records) {
        std::snprintf(line, sizeof line, "%.17g,%.17g\r\n", record.time, record.value);
        text += line;
    }
    return text;
}

struct Measured {
    std::optional<Analysis_Error::Kind> error;
    std::string message;
    std::optional<Run_Summary> summary;
    std::vector<double> rates;
    Measure_Report report;
};

Measured Measure(const std::string& capture, const Measure_Options& measure,
                 const std::string& rejected_file = {}, const Run_Settings& settings = {}) {
    Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", capture);
    Run_Options options;
    options.measure = measure;
    if (!rejected_file.empty()) options.measure.rejected_file = rejected_file;
    Measured measured;
    options.measure_report = &measured.report;
    Recording_Host host;
    const test::Run_Outcome run = test::Run_And_Catch(path, settings, host, options);
    measured.error = run.error;
    measured.message = run.message;
    measured.summary = run.summary;
    for (const auto& point : host.points) measured.rates.push_back(point.second);
    return measured;
}

// A pulse train on samples 1 ms apart: a pulse of `width` samples high (5) starts at each
// sample of `starts`, every other sample is low (0). A rising transition is dated by the sample
// before its pulse.
constexpr double Millisecond = 0.001;
std::vector<Record> Pulse_Train(const std::vector<int>& starts, int width, int samples) {
    std::vector<Record> records(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) records[static_cast<std::size_t>(i)] = {i * Millisecond, 0.0};
    for (const int start : starts) {
        for (int i = start; i < start + width && i < samples; ++i) {
            records[static_cast<std::size_t>(i)].value = 5.0;
        }
    }
    return records;
}

double Date_Of(int start) {
    return (start - 1) * Millisecond;
}

// Twenty pulses 100 samples apart (rate 30 / 0.1 s = 300), with echoes 40 samples after pulses
// 7, 12 and 16 or, where asked, pulse 9 missing instead.
struct Train {
    std::vector<int> pulses;
    std::vector<int> echoes;
};
Train Echoing_Train(bool with_missing_pulse, bool with_echoes = true) {
    Train train;
    for (int k = 0; k < 20; ++k) {
        if (with_missing_pulse && k == 9) continue;
        train.pulses.push_back(100 * k + 50);
    }
    if (!with_echoes) return train;
    for (const int k : {7, 12, 16}) train.echoes.push_back(100 * k + 50 + 40);
    return train;
}

std::string Capture_Of_Train(const Train& train) {
    std::vector<int> starts = train.pulses;
    starts.insert(starts.end(), train.echoes.begin(), train.echoes.end());
    // An echo is shorter than a pulse, and ends before the next one.
    std::vector<Record> records = Pulse_Train(train.pulses, 30, 2100);
    for (const int echo : train.echoes) {
        for (int i = echo; i < echo + 8; ++i) records[static_cast<std::size_t>(i)].value = 5.0;
    }
    return Capture_Of(records);
}

TEST(Measure, QualificationRejectsExactlyTheGlitchesAndEchoes) {
    struct Case {
        const char* name;
        bool missing_pulse;
        Measure_Options options;
        bool rejects_echoes;
        const char* reason;
        int transitions;  // accepted
        int rates;
    };
    Measure_Options holdoff;
    holdoff.holdoff = 0.05;
    Measure_Options max_rate;
    max_rate.max_rate = 500;
    Measure_Options max_step;
    max_step.max_step_percent = 20;
    Measure_Options min_rate;
    min_rate.min_rate = 200;
    Measure_Options generous;  // rejects nothing: every rate is within these
    generous.holdoff = 0.0;
    generous.max_rate = 1000;
    generous.min_rate = 100;
    const Case cases[] = {
        {"holdoff", false, holdoff, true, "holdoff", 20, 19},
        {"max-rate", false, max_rate, true, "max-rate", 20, 19},
        {"max-step", false, max_step, true, "max-step", 20, 19},
        // The pulse after the missing one gives 150: rejected, and the next interval starts
        // there, so every rate after it is 300 again.
        {"min-rate after a missing pulse", true, min_rate, false, "min-rate", 18, 17},
        {"max-step after a missing pulse", true, max_step, false, "max-step", 18, 17},
        {"nothing to reject", false, generous, false, "", 23, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Train train = Echoing_Train(c.missing_pulse, !c.missing_pulse);
        const Measured measured = Measure(Capture_Of_Train(train), c.options);
        ASSERT_FALSE(measured.error) << measured.message;
        EXPECT_EQ(measured.summary->transitions, c.transitions);
        std::vector<double> expected_rejections;
        if (c.rejects_echoes) {
            for (const int echo : train.echoes) expected_rejections.push_back(Date_Of(echo));
        } else if (c.missing_pulse) {
            expected_rejections.push_back(Date_Of(100 * 10 + 50));
        }
        ASSERT_EQ(measured.report.rejected, static_cast<std::int64_t>(expected_rejections.size()));
        for (std::size_t i = 0; i < expected_rejections.size(); ++i) {
            EXPECT_DOUBLE_EQ(measured.report.first_rejected[i].time, expected_rejections[i]);
            EXPECT_EQ(measured.report.first_rejected[i].reason, c.reason);
        }
        ASSERT_EQ(measured.rates.size(), static_cast<std::size_t>(c.rates));
        if (c.rejects_echoes || c.missing_pulse) {
            for (const double rate : measured.rates) EXPECT_NEAR(rate, 300.0, 1e-9);
        }
    }
}

TEST(Measure, TheHostIsToldOfEveryRejection) {
    class Rejections_Host : public Recording_Host {
      public:
        void Transition_Rejected(const Run_Rejection& rejection) override {
            rejections.emplace_back(rejection.time, rejection.reason);
            EXPECT_EQ(rejection.value, 0.0);  // the sample before the step
        }
        std::vector<std::pair<double, std::string>> rejections;
    };
    const Train train = Echoing_Train(false);
    Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", Capture_Of_Train(train));
    Run_Options options;
    options.measure.max_rate = 500;
    Rejections_Host host;
    const test::Run_Outcome run = test::Run_And_Catch(path, Run_Settings{}, host, options);
    ASSERT_FALSE(run.error) << run.message;
    ASSERT_EQ(host.rejections.size(), train.echoes.size());
    for (std::size_t i = 0; i < train.echoes.size(); ++i) {
        EXPECT_DOUBLE_EQ(host.rejections[i].first, Date_Of(train.echoes[i]));
        EXPECT_EQ(host.rejections[i].second, "max-rate");
    }
    EXPECT_EQ(host.points.size(), 19U);
}

TEST(Measure, RejectedFileListsEveryRejectionAndTheReportTheFirstTen) {
    // Forty pulses, each with an echo: the hold-off rejects forty echoes.
    std::vector<int> pulses;
    std::vector<int> echoes;
    for (int k = 0; k < 40; ++k) {
        pulses.push_back(100 * k + 50);
        echoes.push_back(100 * k + 90);
    }
    std::vector<Record> records = Pulse_Train(pulses, 30, 4100);
    for (const int echo : echoes) {
        for (int i = echo; i < echo + 8; ++i) records[static_cast<std::size_t>(i)].value = 5.0;
    }
    Temp_Folder folder;
    const std::string rejected_path = folder.File("rejected.csv");
    Measure_Options options;
    options.holdoff = 0.05;
    const Measured measured = Measure(Capture_Of(records), options, rejected_path);
    ASSERT_FALSE(measured.error) << measured.message;
    EXPECT_EQ(measured.report.rejected, 40);
    ASSERT_EQ(measured.report.first_rejected.size(), Measure_Report::Listed_Rejections);
    std::string expected;
    for (const int echo : echoes) {
        // The file writes the shortest text that reads back as the date.
        char shortest[32];
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(shortest, sizeof shortest, "%.*g", digits, Date_Of(echo));
            if (std::stod(shortest) == Date_Of(echo)) break;
        }
        expected += std::string(shortest) + ",holdoff\n";
    }
    EXPECT_EQ(Read_File(rejected_path), expected);
}

TEST(Measure, RejectedFileThatCannotBeMadeFailsTheRunBeforeReading) {
    Measure_Options options;
    options.holdoff = 0.05;
    const Measured measured =
        Measure(Capture_Of(Pulse_Train({50, 150}, 30, 300)), options, "/nonexistent/dir/r.csv");
    ASSERT_TRUE(measured.error);
    EXPECT_EQ(*measured.error, Analysis_Error::Kind::Rate_File_Failed);
    EXPECT_NE(measured.message.find("/nonexistent/dir/r.csv"), std::string::npos);
}

// A 60-2 wheel speeding up from 10 to 22 revolutions a second, sampled every 20 us: the rising
// edge of tooth k lies at angle (k + 1/2) / 60 of a revolution; teeth 58 and 59 are missing.
struct Wheel {
    double start_speed = 10.0;   // revolutions a second
    double acceleration = 15.0;  // revolutions a second, a second
    double Time_At(double revolutions) const {
        return (-start_speed +
                std::sqrt(start_speed * start_speed + 2.0 * acceleration * revolutions)) /
               acceleration;
    }
};

std::vector<Record> Wheel_Capture(const Wheel& wheel, int samples, double step,
                                  std::optional<int> tooth_off_in_revolution_5) {
    std::vector<Record> records;
    for (int i = 0; i < samples; ++i) {
        const double t = i * step;
        const double angle = wheel.start_speed * t + wheel.acceleration * t * t / 2.0;
        const double place = (angle - std::floor(angle)) * 60.0;
        const int tooth = static_cast<int>(place);
        bool high = tooth < 58 && place - tooth >= 0.5;
        if (tooth_off_in_revolution_5 && static_cast<int>(angle) == 5 &&
            tooth == *tooth_off_in_revolution_5) {
            high = false;
        }
        records.push_back({t, high ? 5.0 : 0.0});
    }
    return records;
}

TEST(Measure, ToothedWheelGivesOneRightRatePerRevolutionAndReportsAMisplacedGap) {
    const Wheel wheel;
    constexpr double Step = 20e-6;
    constexpr int Samples = 40000;  // 0.8 s: 12.8 revolutions
    Measure_Options options;
    options.teeth = 60;
    options.missing = 2;
    for (const bool tooth_off : {false, true}) {
        SCOPED_TRACE(tooth_off ? "a tooth missing in revolution 5" : "a whole wheel");
        const Measured measured =
            Measure(Capture_Of(Wheel_Capture(wheel, Samples, Step,
                                             tooth_off ? std::optional<int>(20) : std::nullopt)),
                    options);
        ASSERT_FALSE(measured.error) << measured.message;
        // The first gap is seen at revolution 1 (nothing before revolution 0's first tooth):
        // revolutions 1 to 11 are whole in the capture, each from its tooth 0 to the next's.
        std::vector<double> expected;
        for (int r = 1; r <= 11; ++r) {
            if (tooth_off && r == 5) continue;
            const double period = wheel.Time_At(r + 1 + 0.5 / 60) - wheel.Time_At(r + 0.5 / 60);
            expected.push_back(30.0 / period);
        }
        ASSERT_EQ(measured.rates.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Each edge is dated within a sample: the period within two.
            EXPECT_NEAR(measured.rates[i], expected[i], expected[i] * 2 * Step / 0.04) << i;
        }
        EXPECT_EQ(measured.report.misplaced_gaps, tooth_off ? 1 : 0);
        if (tooth_off) {
            ASSERT_TRUE(measured.report.first_misplaced_time);
            EXPECT_NEAR(*measured.report.first_misplaced_time, wheel.Time_At(6 + 0.5 / 60), Step);
        }
    }
}

TEST(Measure, PulsesPerRevolutionMovingOrOncePerRevolution) {
    std::vector<int> starts(21);
    for (int k = 0; k < 21; ++k) starts[static_cast<std::size_t>(k)] = 20 * k + 10;  // every 20 ms
    const std::string capture = Capture_Of(Pulse_Train(starts, 8, 21 * 20 + 10));
    struct Case {
        bool per_revolution;
        std::size_t rates;
    };
    for (const Case c : {Case{false, 21 - 4}, Case{true, 5}}) {
        SCOPED_TRACE(c.per_revolution ? "once per revolution" : "moving");
        Measure_Options options;
        options.pulses_per_rev = 4;
        options.per_revolution = c.per_revolution;
        const Measured measured = Measure(capture, options);
        ASSERT_FALSE(measured.error) << measured.message;
        EXPECT_EQ(measured.summary->transitions, 21);
        ASSERT_EQ(measured.rates.size(), c.rates);
        for (const double rate : measured.rates) EXPECT_NEAR(rate, 30.0 / 0.08, 1e-9);
    }
}

TEST(Measure, JitterOfEdgesDrawnFromAKnownDistribution) {
    // Edge k at k * T plus a normal departure of deviation sigma: the intervals then deviate by
    // sqrt(2) sigma, successive intervals differ by sqrt(6) sigma, and each edge lies sigma off
    // the fitted line.
    constexpr double Period = 0.01;
    constexpr double Sigma = 1e-4;
    constexpr int Edges = 4000;
    std::mt19937 random(23);
    std::normal_distribution<double> departure(0.0, Sigma);
    std::vector<Record> records;
    for (int k = 0; k < Edges; ++k) {
        const double edge = 1.0 + k * Period + departure(random);
        records.push_back({edge - 0.004, 0.0});
        records.push_back({edge, 0.0});
        for (int i = 1; i <= 4; ++i) records.push_back({edge + i * 0.001, 5.0});
    }
    records.push_back({1.0 + Edges * Period, 0.0});
    const Measured measured = Measure(Capture_Of(records), Measure_Options{});
    ASSERT_FALSE(measured.error) << measured.message;
    EXPECT_EQ(measured.summary->transitions, Edges);
    const Jitter_Figures& jitter = measured.report.jitter;
    ASSERT_TRUE(jitter.period && jitter.cycle_to_cycle_rms && jitter.cycle_to_cycle_max &&
                jitter.tie_rms && jitter.tie_peak);
    EXPECT_NEAR(*jitter.period, std::sqrt(2.0) * Sigma, 0.06 * std::sqrt(2.0) * Sigma);
    EXPECT_NEAR(*jitter.cycle_to_cycle_rms, std::sqrt(6.0) * Sigma, 0.06 * std::sqrt(6.0) * Sigma);
    EXPECT_NEAR(*jitter.tie_rms, Sigma, 0.06 * Sigma);
    // The largest of 4000 normal departures lies between 2.5 and 5 deviations.
    EXPECT_GT(*jitter.tie_peak, 2.5 * Sigma);
    EXPECT_LT(*jitter.tie_peak, 5.0 * Sigma);
    EXPECT_GT(*jitter.cycle_to_cycle_max, 2.5 * std::sqrt(6.0) * Sigma);
    EXPECT_LT(*jitter.cycle_to_cycle_max, 5.5 * std::sqrt(6.0) * Sigma);
}

TEST(Measure, JitterTakesNoDifferenceAcrossABreakAndNeedsTwoIntervals) {
    Interval_Record one;
    one.Add(1.0);
    const Jitter_Figures none = one.Compute();
    EXPECT_FALSE(none.period || none.cycle_to_cycle_rms || none.tie_rms);

    Interval_Record record;
    for (const double interval : {1.0, 1.0, 1.0}) record.Add(interval);
    record.Break();
    for (const double interval : {3.0, 3.0}) record.Add(interval);
    const Jitter_Figures jitter = record.Compute();
    EXPECT_EQ(*jitter.cycle_to_cycle_max, 0.0);  // 1 to 3 lies across the break
    EXPECT_EQ(*jitter.cycle_to_cycle_rms, 0.0);
    EXPECT_NEAR(*jitter.period, std::sqrt(1.2), 1e-12);  // {1,1,1,3,3}: mean 1.8
}

TEST(Rate_Statistics, PercentilesBetweenNearestRanksAndTheHistogramsEdges) {
    std::vector<double> rates;
    for (int i = 100; i >= 1; --i) rates.push_back(i);
    const Rate_Percentiles p = Compute_Rate_Percentiles(rates);
    EXPECT_DOUBLE_EQ(*p.p1, 1.99);
    EXPECT_DOUBLE_EQ(*p.p5, 5.95);
    EXPECT_DOUBLE_EQ(*p.p95, 95.05);
    EXPECT_DOUBLE_EQ(*p.p99, 99.01);
    EXPECT_FALSE(Compute_Rate_Percentiles({}).p1);
    // Against a sort, on rates with many repeats.
    std::mt19937 random(5);
    std::vector<double> drawn(1001);
    for (double& rate : drawn) rate = static_cast<double>(random() % 50);
    std::vector<double> sorted = drawn;
    std::sort(sorted.begin(), sorted.end());
    const Rate_Percentiles q = Compute_Rate_Percentiles(drawn);
    EXPECT_EQ(*q.p1, sorted[10]);
    EXPECT_EQ(*q.p5, sorted[50]);
    EXPECT_EQ(*q.p95, sorted[950]);
    EXPECT_EQ(*q.p99, sorted[990]);
    const double one[] = {7.0};
    EXPECT_EQ(*Compute_Rate_Percentiles(one).p99, 7.0);

    const double ten[] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const Rate_Histogram histogram = Compute_Rate_Histogram(ten, 3);
    EXPECT_EQ(histogram.edges, (std::vector<double>{0, 3, 6, 9}));
    EXPECT_EQ(histogram.counts, (std::vector<std::int64_t>{3, 3, 4}));
    const double same[] = {2, 2, 2};
    EXPECT_EQ(Compute_Rate_Histogram(same, 2).counts, (std::vector<std::int64_t>{0, 3}));
    EXPECT_TRUE(Compute_Rate_Histogram({}, 4).edges.empty());
}

// The step test against the median of a sorted copy of the last accepted rates, for windows
// whose median is found by a network (up to 16) and by a kept sorted copy (above), on periods
// that wander, with extra and missed edges and repeated intervals among them.
TEST(Measure, StepTestJudgesByTheMedianOfTheLastAcceptedRates) {
    std::mt19937 random(23);
    std::vector<double> times{0.0};
    for (int k = 0; k < 3000; ++k) {
        const auto kind = random() % 20;
        double interval = 0.01 + 0.001 * static_cast<double>(random() % 5);
        if (kind == 0) interval /= 3.0;  // an extra edge
        if (kind == 1) interval *= 2.0;  // a missed one
        times.push_back(times.back() + interval);
    }
    for (const int window : {1, 2, 4, 5, 16, 17, 30}) {
        SCOPED_TRACE("window " + std::to_string(window));
        Measure_Options options;
        options.max_step_percent = 25.0;
        options.step_window = window;
        Edge_Qualifier qualifier(options, 30.0);
        std::vector<double> recent;
        std::optional<double> last;
        std::array<int, 3> verdicts{};
        for (const double time : times) {
            Edge_Qualifier::Verdict expected = Edge_Qualifier::Verdict::Accepted;
            if (last) {
                const double rate = 30.0 / (time - *last);
                if (recent.size() == static_cast<std::size_t>(window)) {
                    std::vector<double> sorted = recent;
                    std::sort(sorted.begin(), sorted.end());
                    const std::size_t middle = sorted.size() / 2;
                    const double median = sorted.size() % 2 == 1
                                              ? sorted[middle]
                                              : sorted[middle - 1] / 2.0 + sorted[middle] / 2.0;
                    if (std::fabs(rate - median) > 0.25 * std::fabs(median)) {
                        expected = rate < median ? Edge_Qualifier::Verdict::Slow_Step
                                                 : Edge_Qualifier::Verdict::Max_Step;
                    }
                }
                if (expected == Edge_Qualifier::Verdict::Accepted) {
                    recent.push_back(rate);
                    if (recent.size() > static_cast<std::size_t>(window)) {
                        recent.erase(recent.begin());
                    }
                }
            }
            if (expected != Edge_Qualifier::Verdict::Max_Step) last = time;
            const Edge_Qualifier::Verdict verdict = qualifier.Judge(time);
            ASSERT_EQ(verdict, expected) << "at " << time;
            ++verdicts[expected == Edge_Qualifier::Verdict::Accepted   ? 0
                       : expected == Edge_Qualifier::Verdict::Max_Step ? 1
                                                                       : 2];
        }
        // Every verdict was met.
        EXPECT_GT(verdicts[1], 10);
        EXPECT_GT(verdicts[2], 10);
    }
}

// The percentiles as a sort gives them, on rates many enough to be bucketed first: spread
// evenly, clustered with far outliers (nearly all in one bucket), repeating a few values
// (places of one percentile in one bucket), and all equal but one.
TEST(Rate_Statistics, PercentilesAndTheMedianOfManyRatesAreThoseOfASort) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> even(10.0, 2000.0);
    std::normal_distribution<double> cluster(5000.0, 3.0);
    const auto draw = [&](std::size_t count, auto make) {
        std::vector<double> rates(count);
        for (std::size_t k = 0; k < count; ++k) rates[k] = make(k);
        return rates;
    };
    const std::vector<std::vector<double>> cases = {
        draw(100003, [&](std::size_t) { return even(random); }),
        draw(70001,
             [&](std::size_t k) { return k % 9973 == 0 ? 1e9
                                         : k == 5      ? -1e9
                                                       : cluster(random); }),
        draw(50000, [&](std::size_t) { return static_cast<double>(random() % 7); }),
        draw(40000, [&](std::size_t k) { return k == 39999 ? 2.0 : 1.0; }),
    };
    for (const std::vector<double>& rates : cases) {
        SCOPED_TRACE(rates.size());
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        const double last = static_cast<double>(sorted.size() - 1);
        const auto by_sort = [&](double percent) {
            const double rank = percent / 100.0 * last;
            const auto below = static_cast<std::size_t>(std::floor(rank));
            const double share = rank - static_cast<double>(below);
            const double high = below + 1 < sorted.size() ? sorted[below + 1] : sorted[below];
            return sorted[below] * (1.0 - share) + high * share;
        };
        const Rate_Percentiles p = Compute_Rate_Percentiles(rates);
        EXPECT_EQ(*p.p1, by_sort(1.0));
        EXPECT_EQ(*p.p5, by_sort(5.0));
        EXPECT_EQ(*p.p95, by_sort(95.0));
        EXPECT_EQ(*p.p99, by_sort(99.0));
        const std::size_t middle = sorted.size() / 2;
        const double median = sorted.size() % 2 == 1
                                  ? sorted[middle]
                                  : sorted[middle - 1] / 2.0 + sorted[middle] / 2.0;
        EXPECT_EQ(*Compute_Rate_Statistics(rates).median, median);
    }
}

// A sine of frequency 1 swinging from 0 to 5 (the thresholds 1 and 4 inside, their middle at
// its middle), sampled `per_period` times a period, with normal noise of deviation `noise`.
std::vector<Record> Sine(double per_period, double noise, int periods) {
    std::mt19937 random(7);
    std::normal_distribution<double> departure(0.0, noise > 0.0 ? noise : 1.0);
    std::vector<Record> records;
    const int samples = static_cast<int>(per_period * periods);
    constexpr double Pi = 3.14159265358979323846;
    for (int i = 0; i < samples; ++i) {
        const double t = i / per_period;
        const double value =
            2.5 - 2.5 * std::cos(2.0 * Pi * t) + (noise > 0 ? departure(random) : 0);
        records.push_back({t, value});
    }
    return records;
}

double Largest_Rate_Error(const std::vector<double>& rates, double rate) {
    double largest = 0.0;
    for (const double measured : rates) largest = std::max(largest, std::fabs(measured / rate - 1));
    return largest;
}

TEST(Measure, InterpolatedCrossingsDateASineBetweenItsSamples) {
    struct Case {
        double per_period;
        double noise;
        const char* lower;  // the thresholds: a slow edge needs them close
        const char* upper;
        double sample_error_above;  // dating by samples is this far off at least
        double interpolated_below;  // and interpolated dating within this
    };
    const Case cases[] = {
        {10.3, 0.0, "1", "4", 0.03, 0.005},
        {10.3, 0.002, "1", "4", 0.03, 0.005},
        {50.7, 0.0, "2.3", "2.7", 0.005, 0.0001},
        {50.7, 0.002, "2.3", "2.7", 0.005, 0.0005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("samples a period " + std::to_string(c.per_period) + ", noise " +
                     std::to_string(c.noise));
        const std::string capture = Capture_Of(Sine(c.per_period, c.noise, 200));
        Run_Settings settings;
        settings.lower_threshold = c.lower;
        settings.upper_threshold = c.upper;
        const Measured sampled = Measure(capture, Measure_Options{}, {}, settings);
        Measure_Options interpolate;
        interpolate.crossing = Measure_Options::Crossing::Interpolate;
        const Measured interpolated = Measure(capture, interpolate, {}, settings);
        ASSERT_FALSE(sampled.error || interpolated.error) << interpolated.message;
        ASSERT_EQ(sampled.rates.size(), interpolated.rates.size());
        EXPECT_GE(sampled.rates.size(), 198U);
        EXPECT_GT(Largest_Rate_Error(sampled.rates, 30.0), c.sample_error_above);
        EXPECT_LT(Largest_Rate_Error(interpolated.rates, 30.0), c.interpolated_below);
        EXPECT_EQ(interpolated.report.level, 2.5);
    }
}

TEST(Measure, CrossingIsInterpolatedBetweenTheSamplesAroundTheLevel) {
    struct Case {
        std::array<double, 5> values;  // at times 0 to 4, from position 5
        Edge_Polarity polarity;
        double level;
        int pair;
        double time;
    };
    const Case cases[] = {
        {{0, 1.5, 3, 4.5, 5}, Edge_Polarity::Rising, 2.0, 1, 1.0 + 1.0 / 3.0},
        {{0, 1.5, 3, 4.5, 5}, Edge_Polarity::Rising, 1.5, 0, 1.0},            // on a sample
        {{0, 1.5, 1.2, 4.5, 5}, Edge_Polarity::Rising, 1.4, 0, 14.0 / 15.0},  // the first one
        {{5, 4, 2, 1, 0}, Edge_Polarity::Falling, 2.5, 1, 1.75},
        {{5, 4, 2, 1, 0}, Edge_Polarity::Falling, 9.0, -1, 0.0},        // none: position 5
        {{5, 2.5, 3, 1, 0}, Edge_Polarity::Falling, 2.5, 0, 1.0},       // on a sample, then back
        {{0, 3, 2, 4.5, 5}, Edge_Polarity::Rising, 2.5, 0, 5.0 / 6.0},  // the first of two
    };
    for (const Case& c : cases) {
        int asked = 0;
        const int pair = First_Crossing(
            [&](int k) {
                EXPECT_EQ(k, asked++);  // each once, in order, up to the crossing
                return c.values[static_cast<std::size_t>(k)];
            },
            c.level, c.polarity);
        EXPECT_EQ(pair, c.pair);
        EXPECT_EQ(First_Crossing_Of(c.values, c.level, c.polarity), c.pair);  // all in hand
        EXPECT_EQ(asked, pair < 0 ? 5 : pair + 2);
        const auto record = [&](int k) {
            return Sample{static_cast<double>(k), c.values[static_cast<std::size_t>(k)]};
        };
        const Crossing_Pair records = pair < 0 ? Crossing_Pair{record(0), record(0)}
                                               : Crossing_Pair{record(pair), record(pair + 1)};
        EXPECT_DOUBLE_EQ(Crossing_Time(records, c.level), c.time);
    }
}

// A noisy edge (0, 2, 0, 3, 5, 5, 5 around level 2.5) completes two windows two records apart
// that both find the crossing between 0 and 3: one edge, dated once, the second listed as
// rejected, where a run that dated both there would fail on a zero interval.
TEST(Measure, OverlappingWindowsOnOneCrossingAreOneEdge) {
    std::vector<Record> records;
    const double edge[] = {0, 0, 0, 0, 0, 0, 2, 0, 3, 5, 5, 5, 5, 5, 5};
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (const double value : edge) {
            records.push_back({static_cast<double>(records.size()) * Millisecond, value});
        }
    }
    Measure_Options sample;
    sample.histogram_bins = 4;  // measured, dated by samples: the four windows count
    EXPECT_EQ(Measure(Capture_Of(records), sample).summary->transitions, 4);
    Measure_Options interpolate;
    interpolate.crossing = Measure_Options::Crossing::Interpolate;
    const Measured measured = Measure(Capture_Of(records), interpolate);
    ASSERT_TRUE(measured.summary) << measured.message;
    EXPECT_EQ(measured.summary->transitions, 2);
    EXPECT_EQ(measured.report.rejected, 2);
    ASSERT_EQ(measured.report.first_rejected.size(), 2U);
    EXPECT_EQ(measured.report.first_rejected[0].reason, "crossing");
    // Each edge at five sixths of the way from 7 ms to 8 ms (0 to 3 past 2.5): 15 ms apart.
    ASSERT_EQ(measured.rates.size(), 1U);
    EXPECT_NEAR(measured.rates[0], 30.0 / (15 * Millisecond), 1e-6);
}

// The dates of a plain run's transitions, for what both edges must find.
class Dates_Host : public Recording_Host {
  public:
    void Transition_Found(const Run_Transition& transition) override {
        dates.push_back(transition.time);
    }
    std::vector<double> dates;
};

std::vector<double> Plain_Dates(const std::string& capture, Edge_Polarity polarity) {
    Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", capture);
    Run_Settings settings;
    settings.polarity = polarity;
    Dates_Host host;
    const test::Run_Outcome run = test::Run_And_Catch(path, settings, host, Run_Options{});
    EXPECT_FALSE(run.error) << run.message;
    return host.dates;
}

// The periods of rising and falling dates, written plainly: from a rising date to the next,
// high until the first falling date between them.
std::string Expected_Duty_Lines(const std::vector<double>& rising,
                                const std::vector<double>& falling) {
    std::vector<std::pair<double, bool>> edges;
    edges.reserve(rising.size() + falling.size());
    for (const double t : rising) edges.emplace_back(t, true);
    for (const double t : falling) edges.emplace_back(t, false);
    std::sort(edges.begin(), edges.end());
    std::string lines;
    bool has_rise = false;
    bool has_fall = false;
    double rise = 0;
    double fall = 0;
    const auto text = [](double value) {
        char digits[32];
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(digits, sizeof digits, "%.*g", precision, value);
            if (std::stod(digits) == value) break;
        }
        return std::string(digits);
    };
    for (const auto& [time, is_rising] : edges) {
        if (!is_rising) {
            if (has_rise && !has_fall) {
                fall = time;
                has_fall = true;
            }
            continue;
        }
        if (has_rise && has_fall) {
            lines += text(rise) + "," + text(fall - rise) + "," + text(time - fall) + "," +
                     text((fall - rise) / (time - rise)) + "\n";
        }
        rise = time;
        has_rise = true;
        has_fall = false;
    }
    return lines;
}

TEST(Measure, BothEdgesGiveTheDutyCycleOfAKnownPwm) {
    struct Case {
        int high;  // samples high of every 100
        Measure_Options::Crossing crossing;
    };
    for (const Case c :
         {Case{30, Measure_Options::Crossing::Sample}, Case{70, Measure_Options::Crossing::Sample},
          Case{30, Measure_Options::Crossing::Interpolate}}) {
        SCOPED_TRACE(std::to_string(c.high) + " high of 100");
        std::vector<int> starts(40);
        for (int k = 0; k < 40; ++k) starts[static_cast<std::size_t>(k)] = 100 * k + 20;
        Measure_Options options;
        options.both_edges = true;
        options.crossing = c.crossing;
        const Measured measured = Measure(Capture_Of(Pulse_Train(starts, c.high, 4050)), options);
        ASSERT_FALSE(measured.error) << measured.message;
        // The rates stay the rising edges'.
        EXPECT_EQ(measured.summary->transitions, 40);
        ASSERT_EQ(measured.rates.size(), 39U);
        for (const double rate : measured.rates) EXPECT_NEAR(rate, 300.0, 1e-9);
        ASSERT_TRUE(measured.report.duty);
        const Duty_Cycle::Figures& duty = *measured.report.duty;
        EXPECT_EQ(duty.count, 39);
        EXPECT_NEAR(*duty.mean, c.high / 100.0, 1e-12);
        EXPECT_NEAR(*duty.min, c.high / 100.0, 1e-12);
        EXPECT_NEAR(*duty.max, c.high / 100.0, 1e-12);
        EXPECT_NEAR(*duty.high_mean, c.high * Millisecond, 1e-12);
        EXPECT_NEAR(*duty.low_mean, (100 - c.high) * Millisecond, 1e-12);
    }
}

TEST(Measure, BothEdgesFindWhatTheTwoPlainRunsFindOnEveryPath) {
    // Values that stand on the thresholds as well as beyond them: a falling window whose
    // position 4 lies on the upper threshold is none.
    std::mt19937 random(11);
    const double levels[] = {0, 0.5, 1, 2.5, 4, 4, 4.5, 5};
    std::vector<double> values;
    double value = 0;
    for (int i = 0; i < 6000; ++i) {
        if (random() % 3 == 0) value = levels[random() % std::size(levels)];
        values.push_back(value);
    }
    for (const double trap : {5.0, 4.0, 4.0, 4.0, 0.0, 0.0}) values.push_back(trap);
    test::Capture_Case capture;
    capture.name = "steps onto the thresholds";
    capture.content = test::Capture_Of_Values(values, 0.001);
    const std::string expected =
        Expected_Duty_Lines(Plain_Dates(capture.content, Edge_Polarity::Rising),
                            Plain_Dates(capture.content, Edge_Polarity::Falling));
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 40);
    Temp_Folder folder;
    Measure_Options both;
    both.both_edges = true;
    both.duty_file = folder.File("duty.csv");
    for (const test::Capture_Path& path : test::Every_Path()) {
        SCOPED_TRACE(path.Name());
        const test::Path_Outcome outcome = test::Run_On_Path(capture, path, both);
        ASSERT_FALSE(outcome.error) << outcome.message;
        EXPECT_EQ(Read_File(both.duty_file), expected);
    }
}

// Pulses every 100 samples of 1 ms, with the time jumping ahead by 0.5 s before record 1000
// and by 0.3 s before record 2000, and back by 0.05 s before record 2500.
std::vector<Record> Capture_With_Gaps() {
    std::vector<Record> records;
    double time = 0.0;
    for (int i = 0; i < 3000; ++i) {
        if (i == 1000) time += 0.5;
        if (i == 2000) time += 0.3;
        if (i == 2500) time -= 0.05;
        records.push_back({time, i % 100 >= 50 ? 5.0 : 0.0});
        time += Millisecond;
    }
    return records;
}

TEST(Measure, GapsAndAStepBackAreReportedAndSplitTheRates) {
    const std::vector<Record> records = Capture_With_Gaps();
    const std::string capture = Capture_Of(records);
    struct Case {
        bool split;
        double factor;
        std::int64_t gaps;
        std::size_t rates;
    };
    // 30 transitions: 29 intervals, 3 of them across a gap (the step back's interval too).
    for (const Case c : {Case{false, 10, 3, 29}, Case{true, 10, 3, 26},
                         Case{true, 1000, 1, 28}}) {  // only the step back beyond 1000 intervals
        SCOPED_TRACE(std::string(c.split ? "split" : "reported") + " at " +
                     std::to_string(c.factor));
        Measure_Options options;
        options.gap_factor = c.factor;
        options.split_at_gaps = c.split;
        const Measured measured = Measure(capture, options);
        ASSERT_FALSE(measured.error) << measured.message;
        ASSERT_TRUE(measured.report.gaps);
        EXPECT_EQ(measured.report.gaps->count, c.gaps);
        EXPECT_EQ(measured.report.gaps->steps_back, 1);
        ASSERT_TRUE(measured.report.gaps->first_time);
        // The last record before the first gap (indices from 0).
        EXPECT_EQ(*measured.report.gaps->first_time, records[c.gaps == 3 ? 999 : 2499].time);
        EXPECT_EQ(measured.summary->transitions, 30);
        ASSERT_EQ(measured.rates.size(), c.rates);
        if (c.split && c.gaps == 3) {
            for (const double rate : measured.rates) EXPECT_NEAR(rate, 300.0, 1e-9);
        }
    }
}

TEST(Measure, BadOptionsFailTheRunBeforeTheCaptureIsRead) {
    const auto with = [](auto change) {
        Measure_Options options;
        change(options);
        return options;
    };
    const Measure_Options bad[] = {
        with([](Measure_Options& o) { o.holdoff = -0.1; }),
        with([](Measure_Options& o) { o.teeth = 0, o.missing = 1; }),
        with([](Measure_Options& o) { o.teeth = 36, o.missing = 40; }),
        with([](Measure_Options& o) { o.teeth = 36; }),
        with([](Measure_Options& o) { o.min_rate = 10, o.max_rate = 5; }),
        with([](Measure_Options& o) { o.per_revolution = true; }),
        with([](Measure_Options& o) { o.level = 2.0; }),          // without interpolation
        with([](Measure_Options& o) { o.duty_file = "d.csv"; }),  // without both edges
        with([](Measure_Options& o) { o.gap_factor = 0.5; }),
    };
    for (const Measure_Options& options : bad) {
        EXPECT_FALSE(Measure_Options_Problem(options).empty());
        Recording_Host host;
        Run_Options run;
        run.measure = options;
        const test::Run_Outcome outcome =
            test::Run_And_Catch("/nonexistent/capture.csv", Run_Settings{}, host, run);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, Analysis_Error::Kind::Not_A_Number) << outcome.message;
        EXPECT_FALSE(host.started_name);
    }
}

// Runs the capture with `measure` on every path: each gives what the first gave.
void Expect_Every_Path_Gives_One_Result(const test::Capture_Case& capture,
                                        const Measure_Options& measure, std::int64_t transitions) {
    std::optional<test::Path_Outcome> first;
    for (const test::Capture_Path& path : test::Every_Path()) {
        SCOPED_TRACE(capture.name + ", " + path.Name());
        const test::Path_Outcome outcome = test::Run_On_Path(capture, path, measure);
        ASSERT_FALSE(outcome.error) << outcome.message;
        if (!first) {
            first = outcome;
            EXPECT_EQ(outcome.summary->transitions, transitions);
            continue;
        }
        EXPECT_EQ(outcome.points, first->points);
        EXPECT_EQ(test::Difference_Between_Paths(*first, outcome), "");
        if (outcome.rate_file && first->rate_file) {
            EXPECT_EQ(*outcome.rate_file, *first->rate_file);
        }
    }
}

TEST(Measure, EveryPathGivesOneResultWithTheOptionsOn) {
    test::Capture_Case train;
    train.name = "echoes and a missing pulse";
    train.content = Capture_Of_Train(Echoing_Train(true));
    Measure_Options qualified;
    qualified.holdoff = 0.02;
    qualified.max_step_percent = 20;
    qualified.pulses_per_rev = 2;
    qualified.crossing = Measure_Options::Crossing::Interpolate;
    qualified.both_edges = true;
    // The hold-off passes the echoes (40 ms); the step rejects them and the pulse after the
    // missing one.
    Expect_Every_Path_Gives_One_Result(train, qualified, 18);

    // Interpolated dating, with times from the records and from the sample interval: the
    // windows reach the joiner from the pieces as they do from the records it joins itself.
    Measure_Options interpolate;
    interpolate.crossing = Measure_Options::Crossing::Interpolate;
    interpolate.level = 1.7;
    test::Capture_Case sine;
    sine.name = "a sine";
    sine.content = Capture_Of(Sine(10.3, 0.0, 60));
    Expect_Every_Path_Gives_One_Result(sine, interpolate, 60);
    test::Capture_Case by_interval;
    by_interval.name = "a sine by its sample interval";
    by_interval.layout.records = Layout::Records::Lines;
    by_interval.layout.time_column = 0;
    by_interval.layout.value_column = 1;
    by_interval.layout.sample_interval = 0.01;
    for (const Record& record : Sine(10.3, 0.0, 60)) {
        by_interval.content += std::to_string(record.value) + "\n";
    }
    Expect_Every_Path_Gives_One_Result(by_interval, interpolate, 60);

    // Gaps: every record's time reaches the joiner from the pieces.
    test::Capture_Case gaps;
    gaps.name = "two gaps and a step back";
    gaps.content = Capture_Of(Capture_With_Gaps());
    Measure_Options split;
    split.split_at_gaps = true;
    split.holdoff = 0.01;
    Expect_Every_Path_Gives_One_Result(gaps, split, 30);
}

}  // namespace
}  // namespace kiravo
