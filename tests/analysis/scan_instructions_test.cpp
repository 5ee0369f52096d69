#include "analysis/detect/transition_detector.h"
#include "analysis/read/piece_scan.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiravo {
namespace {

// The implementation this process should run: the suite runs once as it comes and once with
// KIRAVO_BASELINE_INSTRUCTIONS set, and each run must have read with the one it expects.
Scan_Instructions Expected_Instructions() {
    if (std::getenv("KIRAVO_BASELINE_INSTRUCTIONS") != nullptr) return Scan_Instructions::Baseline;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2")) {
        return Scan_Instructions::Avx2_Bmi2;
    }
#endif
    return Scan_Instructions::Baseline;
}

// Lines whose digits change length from line to line leave the line shapes serving a line or
// two each, so that they pause and the chosen loop over lines without a shape reads most of
// them: in the suite's baseline run, the baseline loop.
TEST(Scan_Instructions, The_Expected_Implementation_Reads_And_Finds_Every_Transition) {
    EXPECT_EQ(Chosen_Scan_Instructions(), Expected_Instructions())
        << "chosen: " << Scan_Instructions_Name(Chosen_Scan_Instructions());

    std::mt19937 random(26);
    std::uniform_int_distribution<int> digits(1, 9);
    std::vector<double> values;
    std::string text;
    char number[64];
    for (int k = 0; k < 20000; ++k) {
        // Pulses of uneven length between 0.x and 5.x, steps through 2.x on the way up.
        const int phase = k % 13;
        const double value = phase < 6 ? 0.25 : phase == 6 ? 2.5 : 5.25;
        std::snprintf(number, sizeof number, "%.*f,%.*f\n", digits(random), k * 0.001,
                      digits(random), value);
        text += number;
        values.push_back(std::stod(std::string(number).substr(std::string(number).find(',') + 1)));
    }
    Layout layout;
    layout.header_fields = 0;
    const Thresholds thresholds;
    const Grammar_Setup setup(layout, Value_Conditions(thresholds, Edge_Polarity::Rising),
                              "uneven.csv");
    Piece_Result piece;
    text.append(Scan_Padding, '\0');
    Scan_Piece(text.data(), text.size() - Scan_Padding, true, Grammar_State{}, ~std::uint64_t{0},
               setup, piece);

    ASSERT_EQ(piece.end, Piece_Result::End::Finished);
    EXPECT_EQ(piece.fields, 2 * values.size());
    std::vector<std::uint64_t> expected;
    for (std::size_t k = 4; k < values.size(); ++k) {
        if (Transition_Detector::Completes_Transition(values[k - 4], values[k - 3], values[k],
                                                      thresholds, Edge_Polarity::Rising)) {
            expected.push_back(2 * k + 1);
        }
    }
    std::vector<std::uint64_t> found;
    for (const Piece_Candidate& candidate : piece.candidates) found.push_back(candidate.field);
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace kiravo
