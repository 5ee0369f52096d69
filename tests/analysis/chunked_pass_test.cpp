// The chunked, parallel pass must give exactly what the streaming reader gives: the same
// transitions, rates, rate-file bytes, record count, and the same first error at the same place.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"
#include "support/capture_fixture.h"
#include "support/recording_host.h"

namespace kiravo {
namespace {

using test::Capture_Of_Values;
using test::Read_File;
using test::Recording_Host;
using test::Temp_Folder;

struct Observed {
    std::optional<Analysis_Error::Kind> error;
    std::string message;
    std::optional<Run_Summary> summary;
    std::vector<std::pair<std::int64_t, double>> points;
    std::string rate_file;
};

Observed Observe(const std::string& path, const Run_Settings& settings, unsigned threads,
                 std::size_t chunk, std::size_t read_ahead) {
    Observed observed;
    Recording_Host host;
    Run_Options options;
    options.user_decimal_point = '.';
    options.threads = threads;
    options.chunk_bytes = chunk;
    options.read_ahead_bytes = read_ahead;
    try {
        observed.summary = Extract_Transitions(path, settings, host, options);
    } catch (const Analysis_Error& error) {
        observed.error = error.kind();
        observed.message = error.what();
    }
    observed.points = host.points;
    observed.rate_file = Read_File(path.substr(0, path.size() - 4) + "_out.csv");
    return observed;
}

void Expect_Same(const Observed& reference, const Observed& chunked, const std::string& where) {
    EXPECT_EQ(chunked.error, reference.error) << where << ": " << chunked.message;
    EXPECT_EQ(chunked.message, reference.message) << where;
    ASSERT_EQ(chunked.summary.has_value(), reference.summary.has_value()) << where;
    if (reference.summary) {
        EXPECT_EQ(chunked.summary->transitions, reference.summary->transitions) << where;
        EXPECT_EQ(chunked.summary->records, reference.summary->records) << where;
        EXPECT_EQ(chunked.summary->bytes, reference.summary->bytes) << where;
    }
    EXPECT_EQ(chunked.points, reference.points) << where;
    EXPECT_EQ(chunked.rate_file, reference.rate_file) << where;
}

// Compares the chunked pass over many thread counts and chunk sizes with the streaming reader.
void Expect_Agreement(const std::string& name, const std::string& content,
                      Edge_Polarity polarity = Edge_Polarity::Rising) {
    Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", content);
    Run_Settings settings;
    settings.rate_file = true;
    settings.polarity = polarity;
    const Observed reference = Observe(path, settings, 0, 0, 0);
    for (const unsigned threads : {1U, 2U, 3U, 16U}) {
        for (const std::size_t chunk : {1UL, 2UL, 5UL, 13UL, 64UL, 1000UL, 1UL << 18}) {
            for (const std::size_t read_ahead : {7UL, 4096UL}) {
                const std::string where = name + " threads=" + std::to_string(threads) +
                                          " chunk=" + std::to_string(chunk) +
                                          " read_ahead=" + std::to_string(read_ahead);
                Expect_Same(reference, Observe(path, settings, threads, chunk, read_ahead), where);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Pulses with fractional values, so that the fast number form meets its period.
std::string Pulses_Of(int pulses, const char* line_end, double step = 0.01) {
    return test::Pulse_Records(pulses, line_end, step, 0, "0.5", "4.75");
}

TEST(Chunked_Pass, AgreesWithTheStreamingReaderOnEveryKindOfCapture) {
    const std::string pulses = Pulses_Of(12, "\r\n");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"plain pulses", test::Header_Line() + pulses},
        {"LF and lone CR line ends", test::Header_Line() + Pulses_Of(6, "\n") + Pulses_Of(6, "\r")},
        {"blank lines, spaces, tabs and three-field lines",
         test::Header_Line() + Pulses_Of(3, " \r\n") + "\r\n\r\n" + Pulses_Of(3, "\t\n") +
             "1,2,3\n\n\n" + Pulses_Of(3, "\r\n")},
        {"empty fields and text",
         test::Header_Line() + Pulses_Of(3, ",,\r\n") + "V,ms\r\nx\r\n" + Pulses_Of(3, "\r\n")},
        {"NUL and high bytes", test::Header_Line() + Pulses_Of(2, "\r\n") +
                                   std::string("\0\0,\xC3\xA9\r\n", 7) + Pulses_Of(2, "\r\n")},
        {"trailing blank lines", test::Header_Line() + pulses + "\r\n\r\n   \n\t\r\n"},
        {"trailing spaces without line end", test::Header_Line() + pulses + "   "},
        {"no line end at the end", test::Header_Line() + pulses + "9.99,5"},
        {"time then blank lines at the end", test::Header_Line() + pulses + "9.99\r\n\r\n\r\n"},
        {"time then nothing at the end", test::Header_Line() + pulses + "9.99\r\n"},
        {"time then spaces at the end", test::Header_Line() + pulses + "9.99,   "},
        {"number beyond range", test::Header_Line() + pulses + "1e999,5\r\n" + pulses},
        {"value beyond range after blank lines",
         test::Header_Line() + pulses + "\r\n\r\n" + "1,-1e400\r\n" + pulses},
        {"quoted field in the records",
         test::Header_Line() + pulses + "\"1.5\",\"5\"\r\n" + pulses},
        {"quoted header field and mid-line header end",
         "\"a, b\",c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\r\n" + pulses},
        {"header ending inside a line", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,0,0\r\n" + pulses},
        {"header ending with a lone CR", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r" + pulses},
        {"long line", test::Header_Line() + pulses + std::string(300, 'x') + ",1\r\n" + pulses},
        {"line longer than the first read past a chunk",
         test::Header_Line() + pulses + std::string(2500, 'x') + ",1\r\n" + pulses},
        {"same time twice", test::Header_Line() + Pulses_Of(4, "\r\n", 0.0)},
        {"only two records", test::Header_Line() + "0,0\r\n1,5\r\n"},
        {"first transition against the zero samples",
         test::Header_Line() + "0,2\r\n1,2\r\n2,2\r\n3,5\r\n" + Pulses_Of(3, "\r\n")},
    };
    for (const auto& c : cases) Expect_Agreement(c.name, c.content);
    Expect_Agreement("falling edges", test::Header_Line() + pulses, Edge_Polarity::Falling);
}

// Random captures from the characters that matter to the reader, shaped loosely like records.
TEST(Chunked_Pass, AgreesWithTheStreamingReaderOnRandomCaptures) {
    const char* const pieces[] = {"0", "5", "1.5",  "-0.25", ".5", "3e2", "7",  "4.5", ",",
                                  ",", ",", "\r\n", "\n",    "\r", " ",   "\t", "x",   "1e999"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
        std::uniform_int_distribution<int> value(0, 9);
        std::string content = test::Header_Line();
        const int records = 50 + static_cast<int>(seed) * 7;
        for (int r = 0; r < records; ++r) {
            if (value(random) == 0) {
                const char* piece = pieces[pick(random)];
                // Rare beyond-range numbers and quotes keep most captures running to the end.
                if (std::string(piece) == "1e999" && value(random) != 0) piece = "2";
                content += piece;
            } else {
                content += std::to_string(r) + "," + (value(random) < 5 ? "0" : "5") + "\r\n";
            }
        }
        if (seed % 5 == 0) content += "\"q\",1\r\n" + std::to_string(records) + ",5\r\n";
        Expect_Agreement("random seed " + std::to_string(seed), content);
        if (HasFailure()) return;
    }
}

// Captures of many chunks, with lines of one and three fields that change which field of a line
// is the time: worker threads scan ahead on a guess of that and must be put right.
TEST(Chunked_Pass, AgreesOnLargeMixedCaptures) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        Temp_Folder folder;
        const std::string path = folder.Write(
            "capture.csv", test::Header_Line() + test::Mixed_Records(random, 30000, false));
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            Run_Settings settings;
            settings.rate_file = true;
            settings.polarity = polarity;
            const Observed reference = Observe(path, settings, 0, 0, 0);
            ASSERT_GT(reference.points.size(), 100U) << reference.message;
            for (const unsigned threads : {1U, 4U, 15U}) {
                for (const std::size_t chunk : {4096UL, 65536UL}) {
                    Expect_Same(reference, Observe(path, settings, threads, chunk, 4096),
                                "seed " + std::to_string(seed) + " threads " +
                                    std::to_string(threads) + " chunk " + std::to_string(chunk));
                }
            }
        }
    }
}

}  // namespace
}  // namespace kiravo
