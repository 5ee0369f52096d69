#include "analysis/read/piece_joiner.h"
#include "analysis/read/piece_scan.h"

#include <vector>

#include <gtest/gtest.h>

namespace kiravo {
namespace {

struct Found {
    int record;    // 1-based record that completed the transition
    double dated;  // its time(5)
    bool operator==(const Found&) const = default;
};

// Record k (from 1) is at time k, so a transition's date names the record it is dated by.
// The records go through the grammar and the joiner, which keep the window.
std::vector<Found> Detect(const std::vector<double>& values, Edge_Polarity polarity,
                          Thresholds thresholds = {}) {
    Layout layout;
    layout.header_fields = 0;
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) {
        text += std::to_string(k + 1) + "," + std::to_string(values[k]) + "\n";
    }
    const Grammar_Setup setup(layout, Value_Conditions(thresholds, polarity), "values.csv");
    std::vector<Found> found;
    Piece_Joiner joiner(
        setup, thresholds, polarity,
        [&found](const Sample& at, std::int64_t record) {
            found.push_back({static_cast<int>(record), at.time});
        },
        {}, nullptr);
    Piece_Result piece;
    Scan_Piece(text.data(), text.size(), true, Grammar_State{}, ~std::uint64_t{0}, setup, piece);
    joiner.Join(piece);
    return found;
}

TEST(Transition_Detector, FindsStepsConfirmedThreeRecordsLater) {
    const auto Rising = Edge_Polarity::Rising;
    const auto Falling = Edge_Polarity::Falling;
    const struct {
        const char* name;
        std::vector<double> values;
        Edge_Polarity polarity;
        Thresholds thresholds;
        std::vector<Found> found;
    } cases[] = {
        {"first transition at record 9", {0, 0, 0, 0, 0, 2, 2, 2, 5}, Rising, {}, {{9, 5}}},
        // A signal that starts high has no step in it until five records are read.
        {"no transition before the fifth record", {2, 2, 2, 5, 5, 5}, Rising, {}, {}},
        {"first possible at record 5", {0, 2, 2, 2, 5}, Rising, {}, {{5, 1}}},
        {"two records apart", {0, 2, 0, 2, 5, 0, 5}, Rising, {}, {{5, 1}, {7, 3}}},
        {"values equal to a threshold never count", {0, 0, 0, 0, 1, 1, 1, 5}, Rising, {}, {}},
        {"confirmation equal to upper fails", {0, 0, 0, 0, 0, 2, 2, 2, 4}, Rising, {}, {}},
        {"noise between thresholds is ignored",
         {0, 0, 0, 0, 0, 2, 3, 0, 3, 0, 2, 2, 2, 9},
         Rising,
         {},
         {{14, 10}}},
        {"falling mirror", {5, 5, 5, 5, 5, 3, 3, 3, 0}, Falling, {}, {{9, 5}}},
        {"falling: none against the start", {-5, -5, -5, -9}, Falling, {-1.0, -2.0}, {}},
        {"equal thresholds", {0, 0, 0, 0, 0, 3, 3, 3, 3}, Rising, {2.0, 2.0}, {{9, 5}}},
        {"upper below lower", {0, 0, 0, 0, 0, 5, 0, 0, 3}, Rising, {2.0, 4.0}, {{9, 5}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(c.values, c.polarity, c.thresholds), c.found) << c.name;
    }
}

}  // namespace
}  // namespace kiravo
