// The fast line reading of the chunk scan must give exactly what the general reading gives,
// which the chunked pass tests hold against the streaming reader.
#include "analysis/scan/chunk_scanner.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_fixture.h"

namespace kiravo {
namespace {

bool Same_Bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Expect_Same_Scan(const Chunk_Scan& general, const Chunk_Scan& fastest,
                      const std::string& where) {
    EXPECT_EQ(fastest.first_field_parity, general.first_field_parity) << where;
    EXPECT_EQ(fastest.field_count, general.field_count) << where;
    EXPECT_EQ(fastest.blank_suffix, general.blank_suffix) << where;
    EXPECT_EQ(fastest.stop, general.stop) << where;
    EXPECT_EQ(fastest.stop_offset, general.stop_offset) << where;
    EXPECT_EQ(fastest.stop_text, general.stop_text) << where;
    for (std::size_t k = 0; k < general.head.size(); ++k) {
        EXPECT_TRUE(Same_Bits(fastest.head[k], general.head[k])) << where << " head " << k;
    }
    for (std::size_t k = 0; k < general.tail.size(); ++k) {
        EXPECT_TRUE(Same_Bits(fastest.tail[k], general.tail[k])) << where << " tail " << k;
    }
    ASSERT_EQ(fastest.candidates.size(), general.candidates.size()) << where;
    for (std::size_t k = 0; k < general.candidates.size(); ++k) {
        EXPECT_EQ(fastest.candidates[k].field, general.candidates[k].field) << where;
        EXPECT_TRUE(Same_Bits(fastest.candidates[k].time, general.candidates[k].time)) << where;
        EXPECT_TRUE(Same_Bits(fastest.candidates[k].value, general.candidates[k].value)) << where;
    }
}

TEST(Scan_Chunk, FastLinesGiveWhatTheGeneralReadingGives) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        std::string records = test::Mixed_Records(random, 40 + static_cast<int>(seed) * 20);
        // A short last line after long ones: the shapes of those must not read past the end.
        if (seed % 3 == 0) records += "123456.75,4.5\n1,5\n";
        // The chunk ends at the last line start before `cut`, so real bytes follow it.
        const std::size_t cut = records.size() * 3 / 4;
        std::size_t chunk_end = records.size();
        if (seed % 2 == 0) {
            chunk_end = records.find_last_of('\n', cut) + 1;
        }
        // Exactly the padding the scan may read, so that the sanitizers see any read past it.
        std::vector<char> buffer(records.size() + Scan_Padding, '\0');
        std::copy(records.begin(), records.end(), buffer.begin());
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            const Value_Conditions conditions({4.0, 1.0}, polarity);
            for (const unsigned parity : {0U, 1U}) {
                Chunk_Scan general;
                Chunk_Scan fastest;
                const char* begin = buffer.data();
                Scan_Chunk(begin, begin + chunk_end, 100, conditions, parity, general,
                           Scan_Method::General);
                Scan_Chunk(begin, begin + chunk_end, 100, conditions, parity, fastest,
                           Scan_Method::Fastest);
                const std::string where =
                    "seed " + std::to_string(seed) + " parity " + std::to_string(parity) +
                    (polarity == Edge_Polarity::Rising ? " rising" : " falling");
                Expect_Same_Scan(general, fastest, where);
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace kiravo
