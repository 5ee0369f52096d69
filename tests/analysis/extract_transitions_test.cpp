#include "analysis/extract_transitions.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"
#include "support/recording_host.h"
#include "support/run_outcome.h"

namespace kiravo {
namespace {

using Kind = Analysis_Error::Kind;
using test::Capture_Of_Values;
using test::Header_Line;
using test::Read_File;
using test::Recording_Host;
using test::Temp_Folder;

constexpr double Step = 0.01;

// `pulses` rising edges: each pulse is four low samples then four high ones, so transition k
// (from 1) is dated by sample 8(k-1)+3.
std::vector<double> Pulses(int pulses) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(pulses) * 8);
    for (int p = 0; p < pulses * 8; ++p) values.push_back(p % 8 < 4 ? 0.0 : 5.0);
    return values;
}

double Pulse_Time(int k) {
    return static_cast<double>(8 * (k - 1) + 3) * Step;
}

struct Outcome {
    std::optional<Kind> error;
    std::string message;
    Recording_Host host;
};

Outcome Run_Capture(const std::string& path, const Run_Settings& settings) {
    Outcome outcome;
    const test::Run_Outcome run = test::Run_And_Catch(path, settings, outcome.host);
    outcome.error = run.error;
    outcome.message = run.message;
    return outcome;
}

std::string Text(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(Extract_Transitions, NormalRunChartsAndWritesEveryTransitionAfterTheFirst) {
    Temp_Folder folder;
    const std::string path = folder.Write("engine.csv", Capture_Of_Values(Pulses(4), Step));
    Run_Settings settings;
    settings.rate_file = true;
    const Outcome run = Run_Capture(path, settings);
    ASSERT_FALSE(run.error) << run.message;
    EXPECT_EQ(run.host.started_name, "engine.csv");
    EXPECT_EQ(run.host.records_ready, 1);
    std::string expected_lines;
    ASSERT_EQ(run.host.points.size(), 3u);
    for (int n = 2; n <= 4; ++n) {
        const double interval = Pulse_Time(n) - Pulse_Time(n - 1);
        EXPECT_EQ(run.host.points[static_cast<std::size_t>(n - 2)],
                  std::make_pair(std::int64_t{n}, 30.0 / interval));
        expected_lines += Text(Pulse_Time(n)) + ",0," + Text(1.0 / interval) + "\r\n";
    }
    EXPECT_EQ(run.host.finished_transitions, 4);
    EXPECT_FALSE(run.host.failed_with);
    EXPECT_EQ(Read_File(folder.File("engine_out.csv")), expected_lines);
}

TEST(Extract_Transitions, LeavesTheStateEachEndingAllows) {
    enum class Rate_File_State { Absent, Empty, Has_Lines };
    const std::string two_records = Header_Line() + "0,0\r\n0.01,0\r\n";
    const std::string same_time =
        Header_Line() +
        "0,0\r\n0,0\r\n0,0\r\n0,0\r\n0.5,0\r\n1,5\r\n1,5\r\n1,5\r\n1,5\r\n"
        "0.5,0\r\n1,5\r\n1,5\r\n1,5\r\n1,5\r\n";
    const struct {
        const char* name;
        std::string content;  // empty: no capture file at all
        std::string multiplier;
        std::string upper;
        std::optional<Kind> error;
        const char* message_part;
        bool started;
        int records_ready;
        std::optional<std::int64_t> finished_transitions;
        Rate_File_State rate_file;
    } cases[] = {
        {"exactly two records", two_records, "30", "4", std::nullopt, "", true, 1, 0,
         Rate_File_State::Empty},
        {"one transition", Capture_Of_Values(Pulses(1), Step), "30", "4", std::nullopt, "", true, 1,
         1, Rate_File_State::Empty},
        {"one record only", Header_Line() + "0,1\r\n", "30", "4", Kind::End_Of_Data,
         "holds 1 record(s)", true, 0, std::nullopt, Rate_File_State::Empty},
        {"header only", Header_Line(), "30", "4", Kind::End_Of_Data, "holds 0 record(s)", true, 0,
         std::nullopt, Rate_File_State::Empty},
        {"incomplete last record", two_records + "0.02", "30", "4", Kind::End_Of_Data,
         "middle of record 3", true, 1, std::nullopt, Rate_File_State::Empty},
        {"multiplier not a number", two_records, "thirty", "4", Kind::Not_A_Number,
         "multiplier \"thirty\" is not a number", false, 0, std::nullopt, Rate_File_State::Absent},
        {"threshold not a number", two_records, "30", "4 V", Kind::Not_A_Number,
         "upper threshold \"4 V\"", true, 1, std::nullopt, Rate_File_State::Empty},
        {"two transitions at the same time", same_time, "30", "4", Kind::Zero_Interval,
         "Transitions 1 and 2 of", true, 1, std::nullopt, Rate_File_State::Empty},
        {"missing capture", "", "30", "4", Kind::Open_Failed, "No such file", false, 0,
         std::nullopt, Rate_File_State::Absent},
    };
    for (const auto& c : cases) {
        Temp_Folder folder;
        const std::string path =
            c.content.empty() ? folder.File("run.csv") : folder.Write("run.csv", c.content);
        Run_Settings settings;
        settings.rate_file = true;
        settings.multiplier = c.multiplier;
        settings.upper_threshold = c.upper;
        const Outcome run = Run_Capture(path, settings);
        EXPECT_EQ(run.error, c.error) << c.name << ": " << run.message;
        EXPECT_NE(run.message.find(c.message_part), std::string::npos)
            << c.name << ": " << run.message;
        EXPECT_EQ(run.host.started_name.has_value(), c.started) << c.name;
        EXPECT_EQ(run.host.records_ready, c.records_ready) << c.name;
        EXPECT_EQ(run.host.finished_transitions, c.finished_transitions) << c.name;
        // A run ends one way: finished, or failed with the failure it throws.
        EXPECT_EQ(run.host.failed_with, c.error) << c.name;
        const std::string rate_path = folder.File("run_out.csv");
        const bool exists = std::filesystem::exists(rate_path);
        EXPECT_EQ(exists, c.rate_file != Rate_File_State::Absent) << c.name;
        if (exists) {
            EXPECT_EQ(Read_File(rate_path).empty(), c.rate_file == Rate_File_State::Empty)
                << c.name;
        }
    }
}

TEST(Extract_Transitions, PathsWithSpacesAndNonAsciiNamesWorkAndTheCaptureIsUntouched) {
    Temp_Folder folder;
    std::filesystem::create_directory(folder.Path() / "mes essais \xC3\xA9t\xC3\xA9");
    const std::string content = Capture_Of_Values(Pulses(3), Step);
    const std::string path =
        folder.Write("mes essais \xC3\xA9t\xC3\xA9/mo\xC3\xBBt 1.csv", content);
    const auto written = std::filesystem::last_write_time(path);
    Run_Settings settings;
    settings.rate_file = true;
    const Outcome run = Run_Capture(path, settings);
    ASSERT_FALSE(run.error) << run.message;
    EXPECT_EQ(run.host.started_name, "mo\xC3\xBBt 1.csv");
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "mes essais \xC3\xA9t\xC3\xA9" /
                                        "mo\xC3\xBBt 1_out.csv"));
    EXPECT_EQ(Read_File(path), content);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

TEST(Extract_Transitions, CountsPastTheOldSixteenBitLimit) {
    Temp_Folder folder;
    const std::string path = folder.Write("long.csv", Capture_Of_Values(Pulses(40000), Step));
    Run_Settings settings;
    settings.rate_file = true;
    const Outcome run = Run_Capture(path, settings);
    ASSERT_FALSE(run.error) << run.message;
    EXPECT_EQ(run.host.finished_transitions, 40000);
    EXPECT_EQ(run.host.points.size(), 39999u);
    EXPECT_EQ(run.host.points.back().first, 40000);
    const std::string rates = Read_File(folder.File("long_out.csv"));
    EXPECT_EQ(std::count(rates.begin(), rates.end(), '\n'), 39999);
}

TEST(Extract_Transitions, WithoutTheRateFileAnExistingOneIsLeftAlone) {
    Temp_Folder folder;
    const std::string path = folder.Write("run.csv", Capture_Of_Values(Pulses(3), Step));
    folder.Write("run_out.csv", "keep me");
    const Outcome run = Run_Capture(path, Run_Settings{});
    ASSERT_FALSE(run.error) << run.message;
    EXPECT_EQ(Read_File(folder.File("run_out.csv")), "keep me");
}

TEST(Extract_Transitions, BackwardTimesGiveNegativeRates) {
    Temp_Folder folder;
    const std::string path = folder.Write("back.csv", Capture_Of_Values(Pulses(2), -Step));
    Run_Settings settings;
    settings.rate_file = true;
    const Outcome run = Run_Capture(path, settings);
    ASSERT_FALSE(run.error) << run.message;
    ASSERT_EQ(run.host.points.size(), 1u);
    EXPECT_LT(run.host.points[0].second, 0.0);
    const std::string rates = Read_File(folder.File("back_out.csv"));
    EXPECT_EQ(rates.substr(0, 5), "-0.11") << rates;
    EXPECT_NE(rates.find(",0,-12."), std::string::npos) << rates;
}

TEST(Extract_Transitions, FailedRateFileCreationChangesNothingOnScreen) {
    Temp_Folder folder;
    const std::string path = folder.Write("run.csv", Capture_Of_Values(Pulses(3), Step));
    std::filesystem::create_directory(folder.File("run_out.csv"));
    Run_Settings settings;
    settings.rate_file = true;
    const Outcome run = Run_Capture(path, settings);
    EXPECT_EQ(run.error, Kind::Rate_File_Failed);
    EXPECT_FALSE(run.host.started_name);
}

// On one thread the run writes the rate file itself; on more, a thread of the file's own does.
TEST(Extract_Transitions, CancelEndsTheRunAndKeepsWhatWasWritten) {
    Temp_Folder folder;
    const std::string path = folder.Write("big.csv", Capture_Of_Values(Pulses(60000), Step));
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Run_Settings settings;
        settings.rate_file = true;
        Outcome outcome;
        outcome.host.cancel_at_progress_call = 2;
        Run_Options options;
        options.progress_interval_bytes = 1 << 16;
        options.user_decimal_point = '.';
        options.threads = threads;
        try {
            Extract_Transitions(path, settings, outcome.host, options);
            FAIL() << "not cancelled";
        } catch (const Analysis_Error& error) {
            EXPECT_EQ(error.kind(), Kind::Cancelled);
            EXPECT_STREQ(error.what(), "Cancelled");
        }
        ASSERT_EQ(outcome.host.progress.size(), 2u);
        const auto file_size = std::filesystem::file_size(path);
        EXPECT_EQ(outcome.host.progress[0].second, file_size);
        EXPECT_LT(outcome.host.progress[0].first, outcome.host.progress[1].first);
        EXPECT_FALSE(outcome.host.finished_transitions);
        // The rate file keeps exactly the lines of the points charted so far.
        EXPECT_GT(outcome.host.points.size(), 1000u);
        const std::string rates = Read_File(folder.File("big_out.csv"));
        EXPECT_EQ(static_cast<std::size_t>(std::count(rates.begin(), rates.end(), '\n')),
                  outcome.host.points.size());
    }
}

TEST(Extract_Transitions, ExamplesRunCleanly) {
    const struct {
        const char* file;
        Edge_Polarity polarity;
        std::int64_t transitions;
    } cases[] = {
        {"engine_run_up.csv", Edge_Polarity::Rising, 156},
        {"noisy_sensor.csv", Edge_Polarity::Falling, 150},
    };
    for (const auto& c : cases) {
        Run_Settings settings;
        settings.polarity = c.polarity;
        Recording_Host host;
        const Run_Summary summary = Extract_Transitions(
            std::string(KIRAVO_EXAMPLES_DIR) + "/" + c.file, settings, host, {});
        EXPECT_EQ(summary.transitions, c.transitions) << c.file;
    }
}

}  // namespace
}  // namespace kiravo
