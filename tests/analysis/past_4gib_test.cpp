// Offsets, field, record and line counts past 2^32, without a file that large: the grammar
// started at an offset beyond 4 GiB, and the joiner fed pieces whose counts add up past 2^32.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "analysis/read/piece_joiner.h"
#include "analysis/read/piece_scan.h"

namespace kiravo {
namespace {

constexpr std::uint64_t Past_4_GiB = (std::uint64_t{5} << 30) + 17;  // 5 GiB and a bit
constexpr std::uint64_t Four_G = std::uint64_t{1} << 32;

Grammar_Setup Grammar_For(const Layout& layout) {
    return Grammar_Setup(layout, Value_Conditions(Thresholds{}, Edge_Polarity::Rising), "big.csv");
}

Piece_Result Scan(const std::string& bytes, bool final, std::uint64_t stop_at,
                  const Grammar_Setup& setup) {
    std::string padded = bytes + std::string(Scan_Padding, '\0');
    Grammar_State start;
    start.offset = Past_4_GiB;
    Piece_Result result;
    Scan_Piece(padded.data(), bytes.size(), final, start, stop_at, setup, result);
    return result;
}

TEST(Past_4_GiB, TheGrammarKeepsOffsetsBeyond4GiB) {
    const Grammar_Setup pairs = Grammar_For(Capture_Layout());
    const std::string records = "1,2\r\n3,4\r\n5,6\r\n";
    const Piece_Result whole = Scan(records, true, ~std::uint64_t{0}, pairs);
    EXPECT_EQ(whole.end, Piece_Result::End::Finished);
    EXPECT_EQ(whole.next.offset, Past_4_GiB + records.size());
    EXPECT_EQ(whole.fields, 6U);

    // Stopped at the first line start at or after a stop offset beyond 4 GiB.
    const Piece_Result stopped = Scan(records, false, Past_4_GiB + 6, pairs);
    EXPECT_EQ(stopped.end, Piece_Result::End::Reached);
    EXPECT_EQ(stopped.next.offset, Past_4_GiB + 10);
    EXPECT_TRUE(stopped.next_is_line_start);
    EXPECT_EQ(stopped.fields, 4U);

    // A number beyond range is named by its byte offset in the file.
    const Piece_Result failed = Scan("1,2\r\n3,1e400\r\n", true, ~std::uint64_t{0}, pairs);
    ASSERT_EQ(failed.end, Piece_Result::End::Failed);
    EXPECT_EQ(failed.error_kind, Analysis_Error::Kind::Out_Of_Range);
    EXPECT_EQ(failed.error_field, 3U);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->cause, Failure_Cause::Record_Number_Beyond_Range);
    EXPECT_EQ(failed.error->byte_offset, Past_4_GiB + 7);

    Layout lines;
    lines.records = Layout::Records::Lines;
    lines.separator = ';';
    const Piece_Result line_failed =
        Scan("1;2\n3;-1e999\n", true, ~std::uint64_t{0}, Grammar_For(lines));
    ASSERT_EQ(line_failed.end, Piece_Result::End::Failed);
    ASSERT_TRUE(line_failed.error.has_value());
    EXPECT_EQ(line_failed.error->cause, Failure_Cause::Line_Number_Beyond_Range);
    EXPECT_EQ(line_failed.error->byte_offset, Past_4_GiB + 6);
}

// A piece that the grammar would have given for `fields` record fields of low values.
Piece_Result Low_Piece(std::uint64_t fields, std::uint64_t lines) {
    Piece_Result piece;
    piece.end = Piece_Result::End::Reached;
    piece.fields = fields;
    piece.lines = lines;
    piece.next_is_line_start = true;
    return piece;  // head and tail values 0: below both thresholds
}

struct Joined {
    std::vector<std::pair<Sample, std::int64_t>> transitions;
};

// A joiner on rising edges that keeps the transitions it finds in `joined`.
Piece_Joiner Joiner_Into(const Grammar_Setup& setup, Joined& joined) {
    return Piece_Joiner(
        setup, Thresholds{}, Edge_Polarity::Rising,
        [&joined](const Sample& at, std::int64_t record) {
            joined.transitions.push_back({at, record});
        },
        nullptr, nullptr);
}

TEST(Past_4_GiB, TheJoinerNumbersRecordsPast2To32) {
    const Grammar_Setup setup = Grammar_For(Capture_Layout());
    Joined joined;
    Piece_Joiner joiner = Joiner_Into(setup, joined);
    joiner.Join(Low_Piece(0, 0));  // the header
    for (int k = 0; k < 3; ++k) joiner.Join(Low_Piece(Four_G, Four_G / 2));
    const std::uint64_t base = 3 * Four_G;
    EXPECT_EQ(joiner.Records(), static_cast<std::int64_t>(base / 2));

    // A transition found inside a piece: the value field 51 of the piece is position 1.
    Piece_Result with_transition = Low_Piece(100, 50);
    with_transition.candidates.push_back({51, 12.5, 0.25});
    joiner.Join(with_transition);
    ASSERT_EQ(joined.transitions.size(), 1U);
    EXPECT_EQ(joined.transitions[0].first.time, 12.5);
    EXPECT_EQ(joined.transitions[0].second, static_cast<std::int64_t>((base + 51) / 2 + 1));
    EXPECT_GT(joined.transitions[0].second, std::int64_t{Four_G});

    // A failure at the piece's field 5 is in the record after (base + 100 + 5) / 2 of them.
    Piece_Result failing = Low_Piece(5, 2);
    failing.end = Piece_Result::End::Failed;
    failing.error_kind = Analysis_Error::Kind::Out_Of_Range;
    failing.error_field = 5;
    failing.error = {.cause = Failure_Cause::Record_Number_Beyond_Range,
                     .name = "value",
                     .field_text = "1e999",
                     .byte_offset = 40};
    const std::uint64_t records_before = (base + 100 + 5) / 2;
    try {
        joiner.Join(failing);
        FAIL() << "no error";
    } catch (const Analysis_Error& error) {
        EXPECT_EQ(error.kind(), Analysis_Error::Kind::Out_Of_Range);
        EXPECT_EQ(std::string(error.what()),
                  "Record " + std::to_string(records_before + 1) +
                      " of \"big.csv\": the value \"1e999\" at byte offset 40 is beyond the "
                      "range of a 64-bit number.");
        EXPECT_EQ(error.records_before(), static_cast<std::int64_t>(records_before));
    }
}

TEST(Past_4_GiB, TheJoinerNumbersLinesAndIntervalTimesPast2To32) {
    Layout layout;
    layout.records = Layout::Records::Lines;
    layout.header_lines = 3;
    layout.time_column = 0;
    layout.value_column = 1;
    layout.sample_interval = 0.5;
    layout.start_time = -2.0;
    const Grammar_Setup setup = Grammar_For(layout);
    Joined joined;
    Piece_Joiner joiner = Joiner_Into(setup, joined);
    joiner.Join(Low_Piece(0, 0));
    // Two record fields a line; blank lines add to the lines only.
    for (int k = 0; k < 3; ++k) joiner.Join(Low_Piece(Four_G, Four_G / 2 + 1000));
    const std::uint64_t base = 3 * Four_G;
    const std::uint64_t lines = 3 * (Four_G / 2 + 1000);

    Piece_Result with_transition = Low_Piece(20, 10);
    with_transition.candidates.push_back({19, 0.0, 0.75});
    joiner.Join(with_transition);
    ASSERT_EQ(joined.transitions.size(), 1U);
    // Dated by position 5: the record four before the one that completes it.
    const std::uint64_t completing_record = (base + 19) / 2 + 1;
    EXPECT_EQ(joined.transitions[0].second, static_cast<std::int64_t>(completing_record));
    EXPECT_EQ(joined.transitions[0].first.time,
              -2.0 + static_cast<double>(completing_record - 5) * 0.5);
    EXPECT_EQ(joined.transitions[0].first.value, 0.75);

    Piece_Result failing = Low_Piece(4, 2);
    failing.end = Piece_Result::End::Failed;
    failing.error_kind = Analysis_Error::Kind::Bad_Record;
    failing.error_field = 4;
    failing.error_line = 7;
    failing.error = {
        .cause = Failure_Cause::Line_Too_Few_Columns, .name = "value", .count = 1, .expected = 2};
    try {
        joiner.Join(failing);
        FAIL() << "no error";
    } catch (const Analysis_Error& error) {
        const std::uint64_t line = 3 + lines + 10 + 7 + 1;
        EXPECT_EQ(std::string(error.what()),
                  "Line " + std::to_string(line) +
                      " of \"big.csv\" has 1 column; the value is expected in column 2.");
        EXPECT_GT(line, Four_G);
        EXPECT_EQ(error.records_before(), static_cast<std::int64_t>((base + 20 + 4) / 2));
    }
}

}  // namespace
}  // namespace kiravo
