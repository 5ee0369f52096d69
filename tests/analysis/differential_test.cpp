// Random captures, in every number form, quoted and not, with and without header surprises,
// blank lines and line-end mixes, in the capture's own layout and in line layouts: the engine
// on 1 thread, on 4 threads with small pieces and through the streaming driver must give what
// the reference reader gives. A failure prints its seed; KIRAVO_DIFFERENTIAL_SEED=N replays it,
// KIRAVO_DIFFERENTIAL_COUNT=N runs N seeds of each kind for a longer search, and
// KIRAVO_DIFFERENTIAL_DUMP=FOLDER writes each failing capture there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_fixture.h"
#include "support/capture_forms.h"
#include "support/every_path.h"

namespace kiravo {
namespace {

using test::Capture_Case;
using test::Capture_Path;
using test::Number_Form;

class Dice {
  public:
    explicit Dice(unsigned seed) : random_(seed) {}
    std::mt19937& Random() { return random_; }
    bool Chance(int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
    }
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[static_cast<std::size_t>(Between(0, static_cast<int>(N) - 1))];
    }

  private:
    std::mt19937 random_;
};

const char* const Line_Ends[] = {"\r\n", "\n", "\r"};

struct Writing {
    Number_Form form = Number_Form::Repr;
    bool quote_all = false;
    bool mixed_line_ends = false;
    std::string line_end = "\r\n";
    bool decimal_comma = false;
    bool tab_separates = false;  // then a tab is no blank
};

std::string Line_End(Dice& dice, const Writing& writing) {
    return writing.mixed_line_ends ? dice.Pick(Line_Ends) : writing.line_end;
}

std::string Number(Dice& dice, double value, const Writing& writing) {
    std::string text = test::Format_Number(value, writing.form, writing.decimal_comma);
    const bool quoted = writing.quote_all || writing.form == Number_Form::Quoted || dice.Chance(3);
    if (dice.Chance(3)) text = " " + text + (writing.tab_separates ? " " : "\t");
    return quoted ? "\"" + text + "\"" : text;
}

Writing Pick_Writing(Dice& dice) {
    Writing writing;
    writing.form = dice.Pick(test::Every_Number_Form);
    writing.quote_all = dice.Chance(20);
    writing.mixed_line_ends = dice.Chance(40);
    writing.line_end = dice.Pick(Line_Ends);
    return writing;
}

// Signals are now and then written small, thresholds scaled with them, so that values carry
// zeros after their decimal point and before their first digit.
double Pick_Scale(Dice& dice) {
    return dice.Chance(25) ? dice.Pick({0.01, 0.001, 1e-5}) : 1.0;
}

void Scale_Signal(std::vector<std::pair<double, double>>& samples, double scale,
                  Capture_Case& capture) {
    if (scale == 1.0) return;
    for (auto& sample : samples) sample.second *= scale;
    capture.upper *= scale;
    capture.lower *= scale;
}

// The capture's own layout: a header (with surprises: quoted fields holding commas and line
// ends, a header over several lines, blank lines, 15 or 17 fields), then records written in one
// form with now and then a record split over two lines, three numbers on a line, a blank line,
// a text field, and at the end blank lines, spaces, or a lone time.
Capture_Case Random_Capture_Pairs(unsigned seed) {
    Dice dice(seed);
    const Writing writing = Pick_Writing(dice);
    const bool surprises = dice.Chance(50);
    std::string text;
    int header_fields = 16;
    if (surprises && dice.Chance(30)) header_fields = dice.Chance(50) ? 15 : 17;
    for (int k = 0; k < header_fields; ++k) {
        std::string field = std::to_string(k);
        field.insert(0, 1, 'f');
        if (surprises && dice.Chance(15)) {
            field.insert(0, 1, '"');
            field += ", with\r\nmore\"";
        }
        if (surprises && dice.Chance(5)) field.clear();
        text += field;
        if (k + 1 == header_fields || (surprises && dice.Chance(15))) {
            text += Line_End(dice, writing);
        } else {
            text += ",";
        }
    }
    if (surprises && dice.Chance(20)) text += Line_End(dice, writing);  // one more field

    const int records = dice.Between(8, 300);
    const double step = dice.Chance(50) ? 0.0005 : 0.25;
    const double start = dice.Chance(30) ? -1.5 : 0.0;
    auto samples = test::Pulsed_Signal(dice.Random(), records, step, start);
    Capture_Case capture{"", ""};
    Scale_Signal(samples, Pick_Scale(dice), capture);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const std::string time = Number(dice, samples[k].first, writing);
        std::string value = Number(dice, samples[k].second, writing);
        if (surprises && dice.Chance(2)) value = dice.Chance(50) ? "V" : "\"x,\r\ny\"";
        const std::string between = writing.form == Number_Form::Spaced ? ", " : ",";
        const int roll = dice.Between(0, 99);
        // Appended one part at a time: the dice are thrown in the order the parts are written,
        // which a chain of + would leave to the compiler.
        if (roll < 3) {
            text.append(time).append(Line_End(dice, writing));
            text.append(value).append(Line_End(dice, writing));
        } else if (roll < 5 && k + 1 < samples.size()) {
            ++k;
            text.append(time).append(between).append(value).append(between);
            text.append(Number(dice, samples[k].first, writing)).append(Line_End(dice, writing));
            text.append(Number(dice, samples[k].second, writing)).append(Line_End(dice, writing));
        } else if (roll < 7 && surprises) {
            text.append(Line_End(dice, writing));
            text.append(time).append(between).append(value).append(Line_End(dice, writing));
        } else {
            text.append(time).append(between).append(value).append(Line_End(dice, writing));
        }
    }
    const int ending = dice.Between(0, 99);
    if (ending < 10) {
        text += Line_End(dice, writing) + Line_End(dice, writing);
    } else if (ending < 15) {
        text += "  \t";
    } else if (ending < 18) {
        text += "99" + Line_End(dice, writing);  // a lone time
    } else if (ending < 21) {
        text += "99,1e400" + Line_End(dice, writing);
    } else if (ending < 30 && !text.empty()) {
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    }
    capture.name = "capture's own layout, " + std::string(test::Form_Name(writing.form));
    capture.content = text;
    capture.polarity = dice.Chance(30) ? Edge_Polarity::Falling : Edge_Polarity::Rising;
    return capture;
}

// A line layout: a separator (comma, semicolon, tab or spaces), decimal commas where the
// separator allows, header lines, the time and value in any columns (or a sample interval),
// other columns of numbers and quoted text, blank lines, line-end mixes, and now and then an
// error: a short line, a value that is not a number, a number beyond range.
Capture_Case Random_Capture_Lines(unsigned seed) {
    Dice dice(seed);
    Writing writing = Pick_Writing(dice);
    Layout layout;
    layout.records = Layout::Records::Lines;
    const char separators[] = {',', ';', '\t', Layout::Space_Separator};
    layout.separator = dice.Pick(separators);
    writing.decimal_comma = layout.separator != ',' && dice.Chance(40);
    writing.tab_separates = layout.separator == '\t';
    layout.decimal_comma = writing.decimal_comma;
    const int columns = dice.Between(2, 8);
    layout.value_column = dice.Between(1, columns);
    if (dice.Chance(20)) {
        layout.time_column = 0;
        layout.sample_interval = dice.Chance(50) ? 0.001 : 2.5e-5;
        layout.start_time = dice.Chance(50) ? 0.0 : -0.75;
    } else {
        do {
            layout.time_column = dice.Between(1, columns);
        } while (layout.time_column == layout.value_column);
    }
    layout.header_lines = dice.Between(0, 3);
    const bool spaces = layout.separator == Layout::Space_Separator;
    auto separator = [&]() -> std::string {
        if (!spaces) {
            return std::string(1, layout.separator) +
                   (writing.form == Number_Form::Spaced ? " " : "");
        }
        return dice.Pick({" ", "  ", "\t", " \t "});
    };
    std::string text;
    for (int h = 0; h < layout.header_lines; ++h) {
        for (int c = 1; c <= columns; ++c) {
            if (c > 1) text += separator();
            text += dice.Chance(30) ? "\"name" + separator() + std::to_string(c) + "\""
                                    : "name" + std::to_string(c);
        }
        text += Line_End(dice, writing);
    }
    const int records = dice.Between(8, 300);
    auto samples = test::Pulsed_Signal(dice.Random(), records, 0.001, 0.0);
    Capture_Case capture{"", "", layout};
    Scale_Signal(samples, Pick_Scale(dice), capture);
    const bool quoted_line_ends = dice.Chance(20);
    // Line numbers after a quoted line end are their own test; errors come without them here.
    const int error_at = !quoted_line_ends && dice.Chance(15) ? dice.Between(0, records - 1) : -1;
    for (int k = 0; k < records; ++k) {
        if (dice.Chance(3)) {
            text += writing.tab_separates ? dice.Pick({"", "  "}) : dice.Pick({"", "  ", "\t "});
            text += Line_End(dice, writing);  // a blank line
        }
        if (spaces && dice.Chance(20)) text += " ";
        const int kind_of_error = k == error_at ? dice.Between(0, 2) : -1;
        const int written_columns =
            kind_of_error == 0 ? std::max(layout.time_column, layout.value_column) - 1 : columns;
        for (int c = 1; c <= written_columns; ++c) {
            if (c > 1) text += separator();
            const auto sample = samples[static_cast<std::size_t>(k)];
            if (c == layout.value_column) {
                text += kind_of_error == 1   ? "4.75V"
                        : kind_of_error == 2 ? "-1e999"
                                             : Number(dice, sample.second, writing);
            } else if (c == layout.time_column) {
                text += Number(dice, sample.first, writing);
            } else if (quoted_line_ends && dice.Chance(10)) {
                text += "\"two" + Line_End(dice, writing) + "lines\"";
            } else if (dice.Chance(20)) {
                text += "\"text" + separator() + "more\"";
            } else {
                text += std::to_string(dice.Between(0, 999));
            }
        }
        if (written_columns == 0) text += " ";
        if (spaces && dice.Chance(20)) text += "\t";
        if (layout.separator == ',' && dice.Chance(10)) text += "  ";
        text += Line_End(dice, writing);
    }
    capture.name = std::string("line layout, separator ") + Separator_Name(layout.separator) +
                   ", " + test::Form_Name(writing.form);
    capture.content = text;
    capture.polarity = dice.Chance(30) ? Edge_Polarity::Falling : Edge_Polarity::Rising;
    return capture;
}

std::vector<Capture_Path> Three_Paths(unsigned seed) {
    Dice dice(seed * 7919U + 1U);
    const std::size_t pieces[] = {7, 61, 500, 4096};
    const std::size_t aheads[] = {7, 64, 4096};
    return {
        {Capture_Path::Kind::File, 1},
        {Capture_Path::Kind::File, 4, dice.Pick(pieces), dice.Pick(aheads)},
        {Capture_Path::Kind::File_Stream},
    };
}

// Seeds [first, first + count), or only the one KIRAVO_DIFFERENTIAL_SEED names.
std::vector<unsigned> Seeds(unsigned first, unsigned count) {
    if (const char* chosen = std::getenv("KIRAVO_DIFFERENTIAL_SEED")) {
        return {static_cast<unsigned>(std::strtoul(chosen, nullptr, 10))};
    }
    if (const char* more = std::getenv("KIRAVO_DIFFERENTIAL_COUNT")) {
        count = static_cast<unsigned>(std::strtoul(more, nullptr, 10));
    }
    std::vector<unsigned> seeds;
    if (test::Sanitized_Build) count = (count + 2) / 3;
    for (unsigned k = 0; k < count; ++k) seeds.push_back(first + k);
    return seeds;
}

// Runs each seed's capture on its paths; stops after a few failing seeds.
template <typename Make_Capture>
void Expect_Agreement_On_Seeds(const std::vector<unsigned>& seeds, Make_Capture make) {
    int failing = 0;
    for (const unsigned seed : seeds) {
        Capture_Case capture = make(seed);
        capture.name = "seed " + std::to_string(seed) +
                       " (KIRAVO_DIFFERENTIAL_SEED=" + std::to_string(seed) + "), " + capture.name;
        if (test::Expect_Every_Path_Agrees(capture, Three_Paths(seed)) == 0) continue;
        if (const char* folder = std::getenv("KIRAVO_DIFFERENTIAL_DUMP")) {
            std::ofstream(std::string(folder) + "/seed-" + std::to_string(seed) + ".csv",
                          std::ios::binary)
                << capture.content;
        }
        if (++failing >= 5) return;
    }
}

TEST(Differential, RandomCapturesInTheirOwnLayout) {
    Expect_Agreement_On_Seeds(Seeds(1, 300), Random_Capture_Pairs);
}

TEST(Differential, RandomCapturesInLineLayouts) {
    Expect_Agreement_On_Seeds(Seeds(10001, 300), Random_Capture_Lines);
}

// Random captures from the characters that matter to the reader, shaped loosely like records.
TEST(Differential, RandomCharacterSoup) {
    const char* const pieces[] = {"0", "5",     "1.5",    "-0.25",  ".5",  "3e2",       "7", "4.5",
                                  ",", ",",     ",",      "\r\n",   "\n",  "\r",        " ", "\t",
                                  "x", "1e999", "0.03e2", ".005e3", "0.0", "0.000045e5"};
    Expect_Agreement_On_Seeds(Seeds(20001, 60), [&](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
        std::uniform_int_distribution<int> value(0, 9);
        std::string content = test::Header_Line();
        const int records = 50 + static_cast<int>(seed % 100) * 7;
        for (int r = 0; r < records; ++r) {
            if (value(random) == 0) {
                const char* piece = pieces[pick(random)];
                // Rare beyond-range numbers keep most captures running to the end.
                if (std::string(piece) == "1e999" && value(random) != 0) piece = "2";
                content += piece;
            } else {
                content += std::to_string(r) + "," + (value(random) < 5 ? "0" : "5") + "\r\n";
            }
        }
        if (seed % 5 == 0) content += "\"q\",1\r\n" + std::to_string(records) + ",5\r\n";
        return Capture_Case{"character soup", content};
    });
}

// Values written as the shortest text that reads back (so that no two lines look alike and
// lines are read without shapes), at and next to the thresholds, in every width, with the point
// anywhere among the first eight bytes or past them, and with no point at all.
TEST(Differential, LinesWithoutShapesAroundTheThresholds) {
    struct Pair {
        double upper;
        double lower;
    };
    const Pair pairs[] = {{4.0, 1.0}, {0.004, 0.001}, {40000000.0, 10000000.0}, {-1.0, -4.0}};
    const auto shortest = [](double value) {
        char text[32];
        const auto written = std::to_chars(std::begin(text), std::end(text), value);
        return std::string(text, written.ptr);
    };
    Expect_Agreement_On_Seeds(Seeds(30001, 40), [&](unsigned seed) {
        Dice dice(seed);
        const Pair pair = pairs[seed % std::size(pairs)];
        const double span = pair.upper - pair.lower;
        const auto value_text = [&]() -> std::string {
            const double threshold = dice.Chance(50) ? pair.upper : pair.lower;
            switch (dice.Between(0, 5)) {
                case 0: {  // the threshold itself, with some decimals or none
                    char text[48];
                    std::snprintf(text, sizeof text, "%.*f", dice.Between(0, 12), threshold);
                    return text;
                }
                case 1: {  // a hair from it, relatively 10^-1 to 10^-17
                    const double step = std::abs(threshold) * std::pow(10.0, -dice.Between(1, 17));
                    return shortest(dice.Chance(50) ? threshold + step : threshold - step);
                }
                case 2: {  // whole numbers of every width, some ten times the threshold
                    const double scale = dice.Chance(30) ? 10.0 : 1.0;
                    return std::to_string(static_cast<long long>(threshold * scale) +
                                          dice.Between(-2, 2));
                }
                default:  // well below the lower threshold or above the upper
                    return shortest(dice.Chance(50) ? pair.lower - span * dice.Between(1, 9) / 7.0
                                                    : pair.upper + span * dice.Between(1, 9) / 7.0);
            }
        };
        std::string content = test::Header_Line();
        const int records = 3000;
        for (int r = 0; r < records; ++r) {
            content += shortest(r * 0.0001) + "," + value_text() + (seed % 2 == 0 ? "\n" : "\r\n");
        }
        Capture_Case capture{"lines without shapes around thresholds " + shortest(pair.upper) +
                                 " and " + shortest(pair.lower),
                             content};
        capture.upper = pair.upper;
        capture.lower = pair.lower;
        capture.polarity = dice.Chance(50) ? Edge_Polarity::Falling : Edge_Polarity::Rising;
        return capture;
    });
}

// Lines without shapes whose values have their point after 0 to 8 digits (and none), at and
// next to thresholds of those widths, signed or not, with a decimal point or a decimal comma:
// a value's first eight bytes are placed with its point's byte where it stands.
TEST(Differential, LinesWithoutShapesWithThePointAtEveryPlace) {
    struct Pair {
        double upper;
        double lower;
    };
    const Pair pairs[] = {
        {0.5, 0.25},       {7.5, 2.25},         {62.5, 12.75},         {437.5, 101.25},
        {8125.5, 1000.75}, {54321.5, 12345.25}, {765432.5, 123456.75}, {6543210.5, 1234567.25},
        {-0.25, -0.5},     {-2.25, -42.75}};
    const auto shortest = [](double value) {
        char text[32];
        const auto written = std::to_chars(std::begin(text), std::end(text), value);
        return std::string(text, written.ptr);
    };
    Expect_Agreement_On_Seeds(Seeds(31001, 40), [&](unsigned seed) {
        Dice dice(seed);
        const Pair pair = pairs[seed % std::size(pairs)];
        const bool decimal_comma = seed % 3 == 0;
        const auto value_text = [&]() -> std::string {
            const double threshold = dice.Chance(50) ? pair.upper : pair.lower;
            std::string text;
            switch (dice.Between(0, 3)) {
                case 0: {  // the threshold itself, with some decimals
                    char written[48];
                    std::snprintf(written, sizeof written, "%.*f", dice.Between(1, 12), threshold);
                    text = written;
                    break;
                }
                case 1: {  // a hair from it, relatively 10^-1 to 10^-17
                    const double step = std::abs(threshold) * std::pow(10.0, -dice.Between(1, 17));
                    text = shortest(dice.Chance(50) ? threshold + step : threshold - step);
                    break;
                }
                default:  // anywhere from a tenth of the threshold to ten times it
                    text = shortest(threshold * dice.Between(1, 100) / 10.0);
            }
            // Signs written, and a point with no digit before it.
            if (text[0] != '-' && dice.Chance(10)) text.insert(0, "+");
            const std::size_t zero = text.find_first_not_of("+-");
            if (text.compare(zero, 2, "0.") == 0 && dice.Chance(30)) text.erase(zero, 1);
            if (decimal_comma) std::replace(text.begin(), text.end(), '.', ',');
            return text;
        };
        std::string content = decimal_comma ? "" : test::Header_Line();
        for (int r = 0; r < 3000; ++r) {
            std::string time = shortest(r * 0.0001);
            if (decimal_comma) std::replace(time.begin(), time.end(), '.', ',');
            content += time + (decimal_comma ? ";" : ",") + value_text() + "\n";
        }
        Capture_Case capture{"lines without shapes, the point anywhere, thresholds " +
                                 shortest(pair.upper) + " and " + shortest(pair.lower) +
                                 (decimal_comma ? ", decimal commas" : ""),
                             content};
        if (decimal_comma) {
            capture.layout.records = Layout::Records::Lines;
            capture.layout.separator = ';';
            capture.layout.decimal_comma = true;
        }
        capture.upper = pair.upper;
        capture.lower = pair.lower;
        capture.polarity = dice.Chance(50) ? Edge_Polarity::Falling : Edge_Polarity::Rising;
        return capture;
    });
}

// Captures of many pieces with the near misses of every number form and lines of one and
// three fields, which change which field of a line is the time: worker threads scan ahead on
// a guess of that and must be put right.
TEST(Differential, LargeMixedCaptures) {
    for (const unsigned seed : Seeds(1, 2)) {
        std::mt19937 random(seed);
        const std::string content =
            test::Header_Line() +
            test::Mixed_Records(random, test::Sanitized_Build ? 8000 : 20000, false);
        for (const Edge_Polarity polarity : {Edge_Polarity::Rising, Edge_Polarity::Falling}) {
            Capture_Case capture{"seed " + std::to_string(seed) + " mixed records", content};
            capture.polarity = polarity;
            // The suite's own seeds must stay large; further seeds (KIRAVO_DIFFERENTIAL_COUNT)
            // may stop early at an error and are compared whatever they hold.
            if (seed <= 2) {
                ASSERT_GT(test::Reference_Of(capture).Count(), 100) << capture.name;
            }
            test::Expect_Every_Path_Agrees(capture, {{Capture_Path::Kind::File, 1},
                                                     {Capture_Path::Kind::File, 4, 4096, 4096},
                                                     {Capture_Path::Kind::File, 15, 65536, 4096},
                                                     {Capture_Path::Kind::File_Stream}});
        }
    }
}

}  // namespace
}  // namespace kiravo
