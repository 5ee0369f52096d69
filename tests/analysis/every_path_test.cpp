// Every capture, read on every path (the file on 1 and 4 threads with pieces from 7 bytes to
// 64 MiB, the streaming driver, a pipe, a FIFO fed in odd pieces), must give what the plainly
// written reference reader gives: the same transitions, scaled rates, rate-file bytes, record
// count, and the same error at the same record or line, with the same message on every path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_fixture.h"
#include "support/capture_forms.h"
#include "support/every_path.h"
#include "support/recording_host.h"
#include "support/reference_reader.h"

namespace kiravo {
namespace {

using Kind = Analysis_Error::Kind;
using test::Capture_Case;
using test::Header_Line;

// Checks the capture reader against a second, simpler one that serves as the reference. Small
// builders make the capture text, and the case tables pair that text with a layout and an edge
// polarity. Most Every_Path tests then hand each case to one shared checker together with a list
// of reading paths. The two Reference_Reader tests hold the reference itself to samples,
// transitions and numbers written out by hand, because the comparisons rest on it. The last tests
// turn to what agreement of results can't show: reading counts, fallback to fewer threads, open
// failures, and FIFOs whose writer leaves early or comes late.
const std::string Sixteen = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n";

// Pulses with fractional values, four low then four high samples each.
std::string Pulses(int pulses, const std::string& line_end = "\r\n", double step = 0.01) {
    // One pulse is eight records, so Pulses(12) is 96 records and, with the default thresholds,
    // one transition a pulse. A step of 0 gives all records the same time, which the case of two
    // transitions at the same time uses.
    return test::Pulse_Records(pulses, line_end, step, 0, "0.5", "4.75");
}

// Columns count from 1. A time column of 0 means the lines carry no time, and the caller then sets
// sample_interval, and start_time if wanted, on the result.
Layout Lines(char separator, int header_lines, int time_column = 1, int value_column = 2) {
    Layout layout;
    layout.records = Layout::Records::Lines;
    layout.header_lines = header_lines;
    layout.separator = separator;
    layout.time_column = time_column;
    layout.value_column = value_column;
    return layout;
}

// ASCII text as UTF-16 writers write it, byte order mark first.
std::string Utf16(const std::string& text, bool big_endian) {
    // The mark is the same code unit in both byte orders, so its bytes must be swapped along with
    // those of the text.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // The braces matter: they make a string of two characters, while parentheses would ask for a
    // count of copies. 'a' becomes 00 61 big-endian and 61 00 little-endian. The high byte is
    // fixed at 0, so the text must be ASCII.
    for (const char c : text) out.append(big_endian ? std::string{'\0', c} : std::string{c, '\0'});
    return out;
}

// The same pulses written as a line layout: `columns` columns, time and value where asked.
std::string Pulse_Lines(int pulses, char separator, int columns, int time_column, int value_column,
                        bool decimal_comma = false, const std::string& line_end = "\n") {
    std::string text;
    const std::string between(1, separator);
    for (int r = 0; r < pulses * 8; ++r) {
        std::string time = std::to_string(r) + ".25";
        std::string value = r % 8 < 4 ? "0.5" : "4.75";
        // Both texts hold exactly one period at this point, so find can't miss. With decimal
        // commas the separator must not be a comma, or 0,25 would fall into two columns.
        if (decimal_comma) {
            time[time.find('.')] = ',';
            value[value.find('.')] = ',';
        }
        // c starts at 1, so a time_column of 0 matches no column and the lines come out without
        // times. With 3 columns, time in 3 and value in 1, the first line is 0.5,72,0.25.
        for (int c = 1; c <= columns; ++c) {
            if (c > 1) text += between;
            if (c == time_column) {
                text += time;
            } else if (c == value_column) {
                text += value;
            } else {
                // Filler columns are numbers too, 72 in column 2 and 73 in column 3. A reader that
                // takes the wrong column then gets a plausible value, not an error, and the
                // comparison of results has to catch it.
                text += '7';
                text += std::to_string(c);
            }
        }
        text += line_end;
    }
    return text;
}

std::string Signal_In_Form(test::Number_Form form, unsigned seed, int records,
                           const std::string& line_end = "\r\n") {
    // The generator is made afresh from the seed, so calls that differ in the form alone start
    // from the same random sequence.
    std::mt19937 random(seed);
    std::string text = Header_Line();
    for (const auto& [time, value] : test::Pulsed_Signal(random, records)) {
        text += test::Format_Record(time, value, form, ',', false, line_end);
    }
    return text;
}

// Records with every ending: ",\r\n\r\n" leaves two empty fields, one more sample (0, 0).
std::string Every_Ending(std::vector<std::pair<double, double>>* samples = nullptr) {
    std::string records;
    for (int i = 0; i < 40; ++i) {
        // The last ending starts with a comma: after "4 , 12" the comma and the first line end
        // enclose one empty field, and the second line end closes another.
        const char* const endings[] = {"\r\n", "\n", "\r", " \r\n", ",\r\n\r\n"};
        records += std::to_string(i) + " , " + std::to_string(i * 3) + endings[i % 5];
        if (samples != nullptr) {
            samples->emplace_back(i, i * 3);
            // Record 39 also has the comma ending, but nothing follows it, so its blank fields are
            // trailing and give no sample. The 40 records therefore give 47 samples: 40 written
            // ones and a (0, 0) after records 4, 9, 14, 19, 24, 29 and 34.
            if (i % 5 == 4 && i != 39) samples->emplace_back(0, 0);
        }
    }
    return Sixteen + records;
}

std::string Capture_Of(const std::vector<double>& values) {
    return test::Capture_Of_Values(values, 0.01);
}

// The reference itself, on the cases whose samples are written out by hand (the capture's
// rules, the transition rule with no transition before the fifth record), so that holding the
// engine to it means something.
TEST(Reference_Reader, ReadsTheCasesWrittenOutByHand) {
    using Samples = std::vector<std::pair<double, double>>;
    // The header is the first sixteen fields, wherever the lines break, and the numbers after it
    // pair up as time and value. With fifteen header fields, the first 1 is taken as the
    // sixteenth, so 1,2 3,4 5 pairs as (2, 3), (4, 5). With seventeen, the text q is the first
    // time and reads as 0, which gives (0, 1), (2, 3), (4, 5). Strings with NUL bytes are built
    // with an explicit length, since a literal would otherwise end at the first NUL.
    const struct {
        const char* name;
        std::string content;
        Samples samples;
    } cases[] = {
        {"one header line", Sixteen + "0.1,2\r\n0.2,3\r\n", {{0.1, 2}, {0.2, 3}}},
        {"header one field a line",
         "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\no\r\np\r\n1,2\r\n",
         {{1, 2}}},
        {"header four lines of four",
         "a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\nm,n,o,p\r\n1,2\r\n",
         {{1, 2}}},
        {"quoted header field holds commas",
         "\"Model, rev 2\",b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n1,2\r\n",
         {{1, 2}}},
        {"fifteen header fields drop the first time",
         "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o\r\n1,2\r\n3,4\r\n5\r\n",
         {{2, 3}, {4, 5}}},
        {"seventeen header fields pair text with the first time",
         "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\r\n1,2\r\n3,4\r\n5\r\n",
         {{0, 1}, {2, 3}, {4, 5}}},
        {"record split over two lines", Sixteen + "1\r\n2\r\n3,4\r\n", {{1, 2}, {3, 4}}},
        {"three numbers on a line", Sixteen + "1,2,3\r\n4\r\n", {{1, 2}, {3, 4}}},
        {"no line end after the last record", Sixteen + "1,2\r\n3,4", {{1, 2}, {3, 4}}},
        {"trailing blank lines and spaces end the pass",
         Sixteen + "1,2\r\n\r\n  \r\n\t\n",
         {{1, 2}}},
        {"blank line between records is an empty field",
         Sixteen + "1,2\r\n\r\n3,4\r\n5\r\n",
         {{1, 2}, {0, 3}, {4, 5}}},
        {"two commas give an empty field", Sixteen + "1,,2,3\r\n", {{1, 0}, {2, 3}}},
        {"text fields read as 0", Sixteen + "1,V\r\nms,2\r\n12V,inf\r\n", {{1, 0}, {0, 2}, {0, 0}}},
        {"exponent and leading period",
         Sixteen + "-5E-1,.5\r\n+1e2,5.\r\n",
         {{-0.5, 0.5}, {100, 5}}},
        {"quoted numbers read as numbers", Sixteen + "\" 1.5 \",\"2\"\r\n", {{1.5, 2}}},
        {"text after a closing quote starts the next field", Sixteen + "\"1\"2\r\n", {{1, 2}}},
        {"lone LF and lone CR end lines", Sixteen + "1,2\n3,4\r5,6\r\n", {{1, 2}, {3, 4}, {5, 6}}},
        {"tabs count as spaces", Sixteen + "\t1 ,\t 2\t\r\n", {{1, 2}}},
        {"NUL and bytes above 127 are text",
         Sixteen + std::string("1,\0\0,\xC3\xA9,2\r\n", 11),
         {{1, 0}, {0, 2}}},
        {"quote that never closes takes the rest",
         Sixteen + "1,2\r\n5,\"3,4\r\n",
         {{1, 2}, {5, 0}}},
        {"a time left alone takes a trailing blank line",
         Sixteen + "1,2\r\n3\r\n\r\n\r\n",
         {{1, 2}, {3, 0}}},
        {"quoted field holds a line end", Sixteen + "1,\"2\r\n\"\r\n3,\"4\"\r\n", {{1, 0}, {3, 4}}},
    };
    std::vector<std::pair<double, double>> every_ending;
    // Every_Ending fills the expected samples while it writes the text, and both operands name the
    // same vector. The text argument is evaluated before Reference_Run is entered, and the
    // comparison sees the vector by reference, so it is full by then.
    EXPECT_EQ(test::Reference_Run(Every_Ending(&every_ending), {}).records, every_ending);
    for (const auto& c : cases) {
        const test::Reference_Result result = test::Reference_Run(c.content, {});
        // The records are compared even where the run ends in an error, so a case with a single
        // sample still checks what was read before it.
        EXPECT_EQ(result.records, c.samples) << c.name;
        // A run needs two records; with fewer, that is its only error.
        EXPECT_EQ(result.error.has_value(), c.samples.size() < 2) << c.name;
        if (result.error) {
            EXPECT_EQ(result.error->kind, Kind::End_Of_Data) << c.name;
        }
    }

    // The transition rule.
    const struct {
        const char* name;
        std::vector<double> values;
        Edge_Polarity polarity;
        double upper;
        std::vector<std::int64_t> records;  // where transitions complete
    } rules[] = {
        {"first transition at record 9",
         {0, 0, 0, 0, 0, 2, 2, 2, 5},
         Edge_Polarity::Rising,
         4,
         {9}},
        {"a signal that starts high: none at time 0", {2, 2, 2, 5}, Edge_Polarity::Rising, 4, {}},
        {"two records apart", {0, 2, 0, 2, 5, 0, 5}, Edge_Polarity::Rising, 4, {5, 7}},
        {"falling with the upper threshold below 0: none against zero samples",
         {-2, -2, -2, -5},
         Edge_Polarity::Falling,
         -1,
         {}},
        {"a value on a threshold completes nothing",
         {0, 1, 4, 4, 4, 0, 0, 0, 1, 5, 5, 5, 4},
         Edge_Polarity::Rising,
         4,
         {}},
    };
    for (const auto& r : rules) {
        test::Reference_Settings settings;
        settings.polarity = r.polarity;
        settings.thresholds.upper = r.upper;
        // The falling case has its upper threshold at -1, so a zero lies above it. With -4 as the
        // lower one, the samples -2, -2, -2, -5 would complete a fall if zeros stood in for the
        // records before the first.
        settings.thresholds.lower = r.polarity == Edge_Polarity::Rising ? 1.0 : -4.0;
        const test::Reference_Result result = test::Reference_Run(Capture_Of(r.values), settings);
        std::vector<std::int64_t> found;
        for (const auto& t : result.transitions) found.push_back(t.record);
        EXPECT_EQ(found, r.records) << r.name;
    }
    // Transitions complete at records 5, 7 and 15 and carry the times of records 1, 3 and 11, four
    // records earlier: 0, 0.02 and 0.1.
    const test::Reference_Result dated =
        test::Reference_Run(Capture_Of({0, 2, 0, 2, 5, 0, 5, 0, 0, 0, 0, 2, 2, 2, 5}), {});
    ASSERT_EQ(dated.transitions.size(), 3U);
    EXPECT_EQ(dated.transitions[0].time, 0.0);   // record 1
    EXPECT_EQ(dated.transitions[1].time, 0.02);  // record 3
    // The file has one line for each transition after the first, with the rate taken over the gap
    // before it: 1 / 0.02 = 50 and 1 / (0.1 - 0.02) = 12.5.
    EXPECT_EQ(dated.rate_file, "0.02,0,50\r\n0.1,0,12.5\r\n");
}

TEST(Reference_Reader, ReadsNumbersCorrectlyRounded) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"4.000000000000000444089209850062616169452667236328125", 4.0},  // a tie: to even
        {"4.000000000000000444089209850062616169452667236328126", 4.000000000000001},
        {"0.99999999999999999999", 1.0},
        {"1.0000000000000002220446", 1.0000000000000002},
        {"5.000000000000000104e-04", 0.0005},
        {" -5E-1 ", -0.5},
    };
    for (const auto& c : cases) {
        const test::Reference_Number number = test::Reference_Read_Number(c.text, '.');
        EXPECT_EQ(number.status, test::Reference_Number::Status::Number) << c.text;
        // EXPECT_EQ compares exactly. A comparison with a tolerance of a few steps would accept
        // the wrong neighbour, which is the very error these cases look for.
        EXPECT_EQ(number.value, c.value) << c.text;
    }
    // The largest double is about 1.8e308. A number too large has a status of its own, apart from
    // text that is no number.
    EXPECT_EQ(test::Reference_Read_Number("1e309", '.').status,
              test::Reference_Number::Status::Out_Of_Range);
    // With a comma as the decimal point, a period is no longer part of a number, so the whole
    // field is refused instead of being read as 1.
    EXPECT_EQ(test::Reference_Read_Number("1.5", ',').status,
              test::Reference_Number::Status::Not_A_Number);
    EXPECT_EQ(test::Reference_Read_Number("1,5", ',').value, 1.5);
}

// Cases that name no layout or polarity keep the defaults of Capture_Case. A case under "Errors"
// must give the same error on each path, so these contents are part of the contract as much as the
// readable ones.
std::vector<Capture_Case> Capture_Layout_Cases() {
    // Most cases add these 96 records after or around the odd bytes. The pulses bring transitions
    // into the comparison, so a pairing moved by one field shows in the results as well as in the
    // records.
    const std::string pulses = Pulses(12);
    const std::string h = Header_Line();
    // Some cases turn on the arithmetic. For the rate beyond range, the first transition has time
    // 0 and the next 1e-320, a gap a double can still hold, but 1 / 1e-320 is beyond the largest
    // double. For the header that ends inside a line, the sixteen fields are followed by 0,0 on
    // the same line, which is the first record.
    std::vector<Capture_Case> cases = {
        // The capture's rules, case by case.
        {"one header line", Sixteen + "0.1,2\r\n0.2,3\r\n"},
        {"header one field a line",
         "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\no\r\np\r\n" +
             pulses},
        {"header four lines of four", "a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\nm,n,o,p\r\n" + pulses},
        {"quoted header field holds commas",
         "\"Model, rev 2\",b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n" + pulses},
        {"quoted header field holds line ends",
         "\"Model\r\nrev 2\n\",b,c,d,e,f,g,h,i,j,k,l,m,n,o,\"p,\r\"\r\n" + pulses},
        {"fifteen header fields", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o\r\n" + pulses},
        {"seventeen header fields", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\r\n" + pulses},
        {"header with blank lines", "a,b,c,d\r\n\r\ne,f,g,h\r\n\r\n\r\ni,j,k,l,m,n,o\r\n" + pulses},
        {"header ending inside a line", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,0,0\r\n" + pulses},
        {"header ending with a lone CR", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r" + pulses},
        {"record split over two lines", Sixteen + "1\r\n2\r\n3,4\r\n" + pulses},
        {"a line of three numbers", Sixteen + pulses + "1,2,3\r\n4\r\n" + pulses},
        {"no line end after the last record", h + pulses + "9.99,5"},
        {"trailing blank lines and spaces", h + pulses + "\r\n\r\n  \r\n\t\n"},
        {"trailing spaces without a line end", h + pulses + "   "},
        {"blank line between records", h + Pulses(3) + "\r\n" + Pulses(3) + "\r\n\r\n" + Pulses(3)},
        {"two commas give an empty field", h + Pulses(3, ",,\r\n") + Pulses(3)},
        {"text fields read as 0", h + Pulses(3) + "1,V\r\nms,2\r\n12V,inf\r\nx\r\n" + Pulses(3)},
        {"exponent and leading period", Sixteen + "-5E-1,.5\r\n+1e2,5.\r\n" + pulses},
        {"quoted numbers", Sixteen + "\" 1.5 \",\"2\"\r\n" + pulses + "\"1.5\",\"5\"\r\n" + pulses},
        {"text after a closing quote", Sixteen + "\"1\"2\r\n\"3\" \"4\"\r\n" + pulses},
        {"quoted fields with commas and line ends",
         h + Pulses(2) + "\"1,5\",\"x\r\ny\"\r\n\"2\n\",\"5\r\"\r\n" + Pulses(2)},
        {"CR LF mixes", h + Pulses(4, "\n") + Pulses(4, "\r") + Pulses(4, "\r\n") + "1,2\r\r\n" +
                            Pulses(2, "\n\r")},
        {"tabs count as spaces", Sixteen + "\t1 ,\t 2\t\r\n" + Pulses(3, "\t\r\n")},
        {"NUL and bytes above 127 are text",
         h + Pulses(2) + std::string("1,\0\0,\xC3\xA9,2\r\n", 11) + Pulses(2)},
        {"quote that never closes takes the rest", h + pulses + "5,\"3,4\r\n6,7\r\n"},
        {"a time left alone takes a trailing blank line", h + pulses + "9.99\r\n\r\n\r\n"},
        {"long text line", h + pulses + std::string(300, 'x') + ",1\r\n" + pulses},
        {"line longer than a read-ahead", h + pulses + std::string(2500, 'x') + ",1\r\n" + pulses},
        {"every line ending, spaces before them", Every_Ending()},
        {"only two records", h + "0,0\r\n1,5\r\n"},
        {"exactly 16 header fields and two records", Sixteen + "0,0\r\n1,5"},
        // The transition rule and the rates.
        {"a signal that starts high",
         Capture_Of({2, 2, 2, 5, 5, 0, 0, 0, 2, 5, 5, 5, 0, 0, 0, 0, 2, 5})},
        {"two records apart", Capture_Of({0, 2, 0, 2, 5, 0, 5, 0, 0, 0, 0, 2, 2, 2, 5})},
        {"values on the thresholds",
         Capture_Of({0, 1, 4, 4, 4, 0, 0, 0, 1, 5, 5, 5, 4, 0, 0.5, 1.5, 4.5, 4.5, 4.5})},
        {"times that decrease",
         test::Capture_Of_Values({0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 5, 5, 5, 5, 0}, -0.01)},
        {"long mantissas at the thresholds",
         Sixteen + "0,0.99999999999999999999\r\n1,1.0000000000000002220446\r\n2,0.5\r\n"
                   "3,4.000000000000000444089209850062616169452667236328125\r\n"
                   "4,0.5\r\n5,1.00000000000000000001\r\n6,0.9999999999999998\r\n"
                   "7,4.000000000000000444089209850062616169452667236328126\r\n"
                   "8,0.5\r\n9,0.5\r\n10,0.5\r\n11,0.5\r\n12,0.99999999999999988898\r\n"
                   "13,1.00000000000000011102230246251565404236316680908203126\r\n14,3\r\n"
                   "15,4.0000000000000008881784197001252323389053344726562\r\n16,0.5\r\n"
                   "17,0.5\r\n18,0.5\r\n19,0.25\r\n20,2.5\r\n21,2\r\n22,1\r\n"
                   "23,4.00000000000000088817841970012523233890533447265625\r\n"},
        {"falling edges", h + pulses, Capture_Layout(), Edge_Polarity::Falling},
        // Errors.
        {"empty file", ""},
        {"header too short", "a,b,c\r\n"},
        {"header that never ends", "a,b,c,d,e,f,g,h,i,j,k,l,m\r\n\"n,o,p\r\n1,2\r\n3,4\r\n"},
        {"record cut half way", Sixteen + pulses + "3\r\n"},
        {"record cut half way by a comma and spaces", h + pulses + "9.99,   "},
        {"one record only", h + "0,1\r\n"},
        {"header only", h},
        {"UTF-16 text", Utf16(Sixteen + pulses, false)},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + Sixteen + pulses},
        {"time beyond range", Sixteen + pulses + "1e400,2\r\n" + pulses},
        {"value beyond range", Sixteen + "1,-1e999999999\r\n"},
        {"quoted value beyond range after blank lines",
         h + pulses + "\r\n\r\n" + "1,\" -1e400\"\r\n" + pulses},
        {"two transitions at the same time", h + Pulses(4, "\r\n", 0.0)},
        {"a rate beyond range", h + "0,0\r\n0,5\r\n0,5\r\n0,5\r\n0,5\r\n1e-320,0\r\n1,5\r\n"
                                    "1,5\r\n1,5\r\n1,5\r\n"},
    };
    // The same seed and record count for each form, so a case that fails alone points at the way
    // its numbers are written. Looping over the list of forms also picks up a form added to it
    // later.
    for (const test::Number_Form form : test::Every_Number_Form) {
        cases.push_back(
            {std::string("numbers ") + test::Form_Name(form), Signal_In_Form(form, 7, 300)});
    }
    return cases;
}

std::vector<Capture_Case> Line_Layout_Cases() {
    // A semicolon leaves the comma free for the numbers: 0,25;0,5 is time 0.25 and value 0.5.
    Layout decimal_comma = Lines(';', 1);
    decimal_comma.decimal_comma = true;
    Layout tab_comma = Lines('\t', 0);
    tab_comma.decimal_comma = true;
    // The time column is 0, so times come from the interval and the start below. A negative start
    // makes the first times negative, which the columns written by Pulse_Lines never are.
    Layout interval = Lines(',', 1, 0, 1);
    interval.sample_interval = 0.001;
    interval.start_time = -0.5;
    Layout interval_of_many = Lines(' ', 2, 0, 3);
    interval_of_many.sample_interval = 2.5e-5;
    // Unlike the capture's own layout, a line layout ties a record to a line. Blank lines are
    // passed over instead of giving empty fields, and a line that is too short, or text in the
    // time or value column, is an error and not a 0. Many error cases put good lines first, so
    // that the position reported is tested along with the kind of error.
    return {
        {"semicolons and decimal commas", "Zeit;Wert\r\n" + Pulse_Lines(8, ';', 2, 1, 2, true),
         decimal_comma},
        {"tabs and decimal commas", Pulse_Lines(8, '\t', 3, 1, 3, true), tab_comma},
        {"tab separated with a header", "time\tvalue\n" + Pulse_Lines(8, '\t', 2, 1, 2),
         Lines('\t', 1)},
        {"tabs with empty columns", "0.5\t\t0.5\n" + Pulse_Lines(8, '\t', 2, 1, 3),
         Lines('\t', 0, 1, 3)},
        {"runs of spaces",
         "  t    v  \n" + Pulse_Lines(8, ' ', 2, 1, 2, false, "  \r\n") + "\t 99.5 \t  4.75\t\n",
         Lines(' ', 1)},
        {"time column not first", "value,channel,time\n" + Pulse_Lines(8, ',', 3, 3, 1),
         Lines(',', 1, 3, 1)},
        {"sample interval and a negative start", "volts\n" + Pulse_Lines(8, ',', 1, 0, 1),
         interval},
        {"many channels", Pulse_Lines(8, ';', 12, 2, 9), Lines(';', 0, 2, 9)},
        {"many channels spaced, sample interval", "a b c\nx y z\n" + Pulse_Lines(8, ' ', 5, 0, 3),
         interval_of_many},
        {"header with a separator inside quotes",
         "\"Model, rev 2\",\"Serial\"\n\"time, s\",\"value, V\"\n" + Pulse_Lines(8, ',', 2, 1, 2),
         Lines(',', 2)},
        {"quoted columns holding separators",
         Pulse_Lines(4, ',', 2, 1, 2) + "\"33.25\",\"4.75\",\"note, with commas\"\n" +
             Pulse_Lines(4, ',', 2, 1, 2),
         Lines(',', 0)},
        // A doubled quote inside quotes is a quote of the text, as exporters write it: the
        // separators, line ends and quotes after it stay in the field.
        {"doubled quotes in a quoted column",
         "\"name \"\"a, b\"\"\",\"time\",\"value\"\n" + Pulse_Lines(4, ',', 3, 2, 3) +
             "\"say \"\"hi\"\",\r\n\"\"\",33.25,4.75\n\"\"\"\"\"\",34.25,0\n\"\",35.25,5\n" +
             Pulse_Lines(4, ',', 3, 2, 3),
         Lines(',', 1, 2, 3)},
        {"doubled quotes around a number", Pulse_Lines(4, ',', 2, 1, 2) + "33.25,\"\"\"4\"\"\"\n",
         Lines(',', 0)},
        {"blank lines and CR LF mixes",
         "\n\r\n  \n" + Pulse_Lines(3, ',', 2, 1, 2, false, "\r\n") + "\r\r\n \t \n" +
             Pulse_Lines(3, ',', 2, 1, 2, false, "\r") + Pulse_Lines(3, ',', 2, 1, 2, false, "\n"),
         Lines(',', 0)},
        {"quoted numbers with blanks", "\" 0.5 \",\"0.5\"\n" + Pulse_Lines(8, ',', 2, 1, 2),
         Lines(',', 0)},
        {"numbers in exponent form", "1e-3,5E-1\n2.5e+0,4.75e0\n" + Pulse_Lines(8, ',', 2, 1, 2),
         Lines(',', 0)},
        {"a falling signal in tabs", Pulse_Lines(8, '\t', 2, 1, 2), Lines('\t', 0),
         Edge_Polarity::Falling},
        // Errors.
        {"header that never ends", "a\nb\nc\n", Lines(',', 5)},
        {"header whose last line has no line end", "a\nb", Lines(',', 2)},
        {"line too short", Pulse_Lines(4, ',', 2, 1, 2) + "33.25\n" + Pulse_Lines(1, ',', 2, 1, 2),
         Lines(',', 1)},
        {"line too short for the time", Pulse_Lines(2, ';', 3, 3, 1) + "4.75;7\n",
         Lines(';', 0, 3, 1)},
        {"not a number in the value column",
         "t,v\n" + Pulse_Lines(4, ',', 2, 1, 2) + "33.25,4.75V\n", Lines(',', 1)},
        {"not a number in the time column", Pulse_Lines(4, ';', 2, 1, 2) + "12:00;4.75\n",
         Lines(';', 0)},
        {"control bytes in the time column",
         Pulse_Lines(4, ';', 2, 1, 2) + std::string("1\0\x01\x7f;4.75\n", 9), Lines(';', 0)},
        {"an empty value column", Pulse_Lines(4, ',', 3, 1, 2) + "33.25,,1\n", Lines(',', 0)},
        {"a separator that ends the capture", Pulse_Lines(4, ',', 2, 1, 2) + "33.25,",
         Lines(',', 0)},
        {"a period with decimal commas", Pulse_Lines(4, ';', 2, 1, 2, true) + "33,25;4.75\n",
         decimal_comma},
        {"value beyond range", Pulse_Lines(4, '\t', 2, 1, 2) + "33.25\t1e309\n", Lines('\t', 0)},
        {"time beyond range, quoted", Pulse_Lines(4, ',', 2, 1, 2) + "\"-1e999\",4.75\n",
         Lines(',', 0)},
        {"one record only", "t,v\n0.5,4.75\n", Lines(',', 1)},
        {"a UTF-8 byte order mark before the first record",
         "\xEF\xBB\xBF" + Pulse_Lines(4, ',', 2, 1, 2) + "33.25,1e999\n", Lines(',', 0)},
        {"UTF-16 text, big-endian", Utf16("t,v\n" + Pulse_Lines(2, ',', 2, 1, 2), true),
         Lines(',', 1)},
        {"a quoted line end before an error",
         Pulse_Lines(2, ',', 2, 1, 2) + "16.25,4.75,\"two\r\nlines\"\n17.25\n", Lines(',', 0)},
    };
}

TEST(Every_Path, CapturesInTheirOwnLayout) {
    // The list of paths is made once and used for each case, so a path added to Every_Path is
    // tried on the whole table without a change here.
    const std::vector<test::Capture_Path> paths = test::Every_Path();
    for (const Capture_Case& capture : Capture_Layout_Cases()) {
        test::Expect_Every_Path_Agrees(capture, paths);
    }
}

TEST(Every_Path, CapturesInLineLayouts) {
    const std::vector<test::Capture_Path> paths = test::Every_Path();
    for (const Capture_Case& capture : Line_Layout_Cases()) {
        test::Expect_Every_Path_Agrees(capture, paths);
    }
}

// Lines of one layout written the same way, many after each other, are read from their shape:
// the values of each line, near a threshold or far from it, long or short, signed, with
// exponents near and beyond what the shape reads itself, and further columns, must read as
// the reference reads them.
std::string Lines_Of(int records, const std::function<std::string(int record, bool high)>& line) {
    std::string text;
    // The last four of each eight lines are high, as in Pulses. A line function gets the record
    // number too, so it can vary the width, the ending or the further columns without losing the
    // pulse pattern.
    for (int r = 0; r < records; ++r) text += line(r, r % 8 >= 4);
    return text;
}

TEST(Every_Path, LinesReadFromTheirShapes) {
    const std::string h = Header_Line();
    const auto time = [](int r) { return std::to_string(r) + ".125"; };
    // Beyond 15 digits, next to the thresholds 4 and 1: every third pulse ends on a value that
    // rounds to 4 and every third starts on one that rounds to 1, so they are no transitions.
    const auto near = [](int r, bool high) -> std::string {
        // Near 4, 4.0000000000000002 rounds to 4 itself and isn't above the threshold, while
        // 4.0000000000000009 rounds to the next double. Near 1, 0.99999999999999997 rounds to 1
        // and isn't below it, while 0.99999999999999994 stays below. For rising edges, pulses 2,
        // 5, 8 and so on are left: 16 of the 50 in 400 lines. One value rounded the wrong way
        // changes that count.
        const int pulse = r / 8;
        if (high) return r % 8 == 7 && pulse % 3 == 0 ? "4.0000000000000002" : "4.0000000000000009";
        return r % 8 == 3 && pulse % 3 == 1 ? "0.99999999999999997" : "0.99999999999999994";
    };
    Layout tab = Lines('\t', 1);
    Layout semicolon_comma = Lines(';', 0);
    semicolon_comma.decimal_comma = true;
    const std::vector<Capture_Case> cases = {
        {"long mantissas at the thresholds",
         h + Lines_Of(400, [&](int r, bool high) { return time(r) + "," + near(r, high) + "\n"; })},
        {"long mantissas at the thresholds, falling",
         h + Lines_Of(400, [&](int r, bool high) { return time(r) + "," + near(r, high) + "\n"; }),
         Capture_Layout(), Edge_Polarity::Falling},
        // The same as numpy writes them, with exponents of both signs.
        {"long mantissas with exponents at the thresholds",
         h + Lines_Of(400,
                      [&](int r, bool high) {
                          const int pulse = r / 8;
                          // The texts round as the ones without exponents do:
                          // 4.000000000000000222e+00 to 4 and 9.999999999999999722e-01 to 1. The
                          // other two stay just beyond their thresholds.
                          const char* value =
                              high ? (r % 8 == 7 && pulse % 3 == 0 ? "4.000000000000000222e+00"
                                                                   : "4.000000000000000888e+00")
                                   : (r % 8 == 3 && pulse % 3 == 1 ? "9.999999999999999722e-01"
                                                                   : "9.999999999999999000e-01");
                          return time(r) + "," + value + "\n";
                      })},
        // Measured on lines whose digits beyond the 15th are zeros, the shape must still ask
        // about the later lines whose digits there are not.
        {"one shape, dropped digits zero or not",
         h + Lines_Of(300,
                      [&](int r, bool high) {
                          // Cut after 15 digits, 1.0000000000000002 would be 1 and
                          // 4.0000000000000009 would be 4, both exactly on a threshold, and the
                          // transitions would be lost. The low lines lose nothing by such a cut,
                          // so a shape learned from them alone says nothing about the high ones.
                          const char* value = !high        ? "0.5000000000000000"
                                              : r % 8 == 4 ? "1.0000000000000002"
                                                           : "4.0000000000000009";
                          return time(r) + "," + value + "\n";
                      })},
        {"numbers of another width on every line",
         h + Lines_Of(400,
                      [&](int r, bool high) {
                          const char* const lows[] = {
                              "0.5", "-0.25", "0.99999999999999994", ".5", "0.99999999999999997",
                              "-7"};
                          const char* const highs[] = {"4.0000000000000009",   "4.75",
                                                       "123456789012345678.5", "+4.5",
                                                       "4.0000000000000002",   "5."};
                          const auto pick = static_cast<std::size_t>((r * 7 + r / 8) % 6);
                          return std::to_string(r) + "." + std::to_string(r % 13) + "," +
                                 (high ? highs[pick] : lows[pick]) + (r % 5 ? "\n" : "\r\n");
                      })},
        {"signed times and values", h + Lines_Of(300,
                                                 [&](int r, bool high) {
                                                     // Counting down from 300 under a minus sign keeps
                                                     // the times increasing, from -300.125 on the first
                                                     // line to -1.125 on the last.
                                                     return "-" + time(300 - r) +
                                                            (high ? ",+4.75\r\n" : ",-0.25\r\n");
                                                 })},
        {"exponents beyond the shape's reach",
         h + Lines_Of(300,
                      [&](int r, bool high) {
                          return time(r) + (high ? (r % 2 ? ",4.5e+25\n" : ",4.5e-21\n")
                                                 : (r % 2 ? ",2.5e-30\n" : ",2.5e+21\n"));
                      })},
        {"short lines", h + Lines_Of(300,
                                     [&](int r, bool high) {
                                         // The times repeat after ten lines to keep each line at
                                         // four bytes. Transitions are eight lines apart, so their
                                         // times go 3, 1, 9, 7, 5 and never repeat back to back,
                                         // which would be the error of two transitions at the same
                                         // time.
                                         return std::to_string(r % 10) + (high ? ",5\n" : ",0\n");
                                     })},
        {"long lines, 20 to 120 bytes",
         h + Lines_Of(300,
                      [&](int r, bool high) {
                          // Trailing zeros after the decimal point change the length of a number
                          // but not its value, so the same values are read from up to 49 more
                          // bytes in each column.
                          const std::string zeros(static_cast<std::size_t>(r % 50), '0');
                          return time(r) + zeros + "," +
                                 (high ? "4.0000000000000009" + zeros
                                       : "0.99999999999999994" + zeros) +
                                 "\n";
                      })},
        // Short values late in lines of up to 64 bytes, each line of another width.
        {"long times before short values",
         h + Lines_Of(300,
                      [&](int r, bool high) {
                          // The digits lengthen the fraction of the time, giving 19 widths in
                          // turn. The value therefore starts at another offset on each line, and
                          // an offset kept from the line before would be wrong.
                          const std::string digits(static_cast<std::size_t>(36 + r % 19), '3');
                          return time(r) + digits + (high ? ",4.75\n" : ",0.5\n");
                      })},
        {"tabs, a third column, a quote in it now and then",
         "time\tvalue\tnote\n" + Lines_Of(300,
                                          [&](int r, bool high) {
                                              // The quoted note holds a line end. A reader that
                                              // looks for the next LF without minding quotes would
                                              // start a record at b".
                                              return time(r) + (high ? "\t4.75\t" : "\t0.25\t") +
                                                     (r % 37 == 5 ? "\"a\nb\"" : "12.5") + "\n";
                                          }),
         tab},
        {"the value first, the time third, quoted and after blanks",
         "volts,amps,seconds,note\n" +
             Lines_Of(300,
                      [&](int r, bool high) {
                          return std::string(high ? "\"4.75\"" : "\"0.25\"") + ",1.5,  " + time(r) +
                                 (r % 41 == 7 ? ",\"a\nb\"\n" : ",x\n");
                      }),
         Lines(',', 1, 3, 1)},
        {"runs of spaces, numpy's savetxt and aligned columns",
         Lines_Of(300,
                  [&](int r, bool high) {
                      const std::string value =
                          high ? "4.750000000000000000e+00" : "-2.500000000000000000e-01";
                      if (r % 50 == 9) return "  " + time(r) + "\t" + value + " \n";
                      return time(r) + (r % 100 < 50 ? " " : "    ") + value + "\n";
                  }),
         Lines(' ', 0)},
        {"decimal commas",
         Lines_Of(300,
                  [&](int r, bool high) {
                      // Odd lines carry a third column, so the value ends at a separator on one
                      // line and at the line end on the next. 12,5;4,75 is time 12.5 and value
                      // 4.75.
                      return std::to_string(r) + ",5;" + (high ? "4,75" : "0,25") +
                             (r % 2 ? ";1,5\n" : "\n");
                  }),
         semicolon_comma},
        {"a lone CR among shaped lines",
         h + Lines_Of(300,
                      [&](int r, bool high) {
                          return time(r) + (high ? ",4.75" : ",0.25") + (r == 150 ? "\r" : "\r\n");
                      })},
    };
    const std::vector<test::Capture_Path> paths = test::Every_Path();
    for (const Capture_Case& capture : cases) {
        // Checks the case before the paths: with few or no transitions, readers that misjudge the
        // thresholds could still agree.
        ASSERT_GT(test::Reference_Of(capture).Count(), 10) << capture.name;
        test::Expect_Every_Path_Agrees(capture, paths);
    }
}

// Fields longer than any piece: text reads as 0, a number that long is an error.
TEST(Every_Path, OverLongFields) {
    const std::string huge_text(3 << 20, 'x');
    const std::string huge_number(3 << 20, '7');
    // The two huge fields are 3 MiB and this one is 1.5 MiB, so that both sides of the buffer's
    // size are tried with a number past the limit.
    const std::string long_number(3 << 19, '7');
    const std::vector<test::Capture_Path> paths = test::Every_Path(false);
    // In the header case, substr(1) drops the leading a, and the huge quoted field takes its
    // place. The header still has sixteen fields and the pulses after it pair as usual.
    const Capture_Case cases[] = {
        {"over-long text", Sixteen + "1," + huge_text + "\r\n" + Pulses(4)},
        {"over-long quoted header field", "\"" + huge_text + "\"" + Sixteen.substr(1) + Pulses(4)},
        {"over-long number", Sixteen + Pulses(4) + "1," + huge_number + "\r\n"},
        // Past the limit, but small enough that a buffer holds it whole: the limit holds there
        // too, wherever the field lies.
        {"over-long number that a buffer holds, first", Sixteen + "1," + long_number + "\r\n"},
        {"over-long number that a buffer holds, later",
         Sixteen + Pulses(4) + "1," + long_number + "\r\n" + Pulses(2)},
    };
    for (const Capture_Case& capture : cases) test::Expect_Every_Path_Agrees(capture, paths);
}

// A capture of many pieces, in every number form, with the odd lines that move the pairing
// (one field, three fields, blank lines) that worker threads must put right.
TEST(Every_Path, LargeCapturesInEveryForm) {
    std::vector<test::Capture_Path> paths;
    for (const test::Capture_Path& path : test::Every_Path(false)) {
        // Of the plain file paths, only those with 1 KiB pieces are kept, which cut these captures
        // into a great many pieces. The other kinds of path are all kept. This holds down the time
        // for a large text in each number form.
        if (path.kind != test::Capture_Path::Kind::File || path.piece_bytes == 1024) {
            paths.push_back(path);
        }
    }
    for (const test::Number_Form form : test::Every_Number_Form) {
        std::mt19937 random(11);
        std::string content = Header_Line();
        int k = 0;
        for (const auto& [time, value] :
             test::Pulsed_Signal(random, test::Sanitized_Build ? 6000 : 20000)) {
            content +=
                test::Format_Record(time, value, form, ',', false, k % 7 == 0 ? "\n" : "\r\n");
            // Each odd line moves the pairing by one number. After 1,2,3 the 3 waits as a time and
            // takes the next record's time as its value, so times and values stay swapped until
            // another odd line moves them back. A worker that starts in the middle can't know from
            // its own piece which number is a time.
            if (++k % 997 == 0) content += "1,2,3\r\n";
            if (k % 1499 == 0) content += "\r\n";
        }
        const Capture_Case capture{std::string("large ") + test::Form_Name(form), content};
        ASSERT_GT(test::Reference_Of(capture).Count(), test::Sanitized_Build ? 150 : 500)
            << capture.name;
        test::Expect_Every_Path_Agrees(capture, paths);
    }
}

// What the reading counted shows that each path's options reached its driver: a file in pieces
// is read in the pieces its size makes, on the threads asked for, and mostly joined as read; the
// streaming driver reads in reads of at most the size asked. A driver that stops taking an
// option gives other counts here, though its results stay the same.
TEST(Every_Path, CountsSayWhichDriverReadAndHow) {
    const Capture_Case capture{"short lines",
                               Header_Line() + Pulses(test::Sanitized_Build ? 1500 : 4000)};
    const std::uint64_t size = capture.content.size();
    // With 64 KiB pieces the size must give at least three pieces. With two or fewer, the file is
    // read on the caller's thread alone and the thread checks below would have nothing to show.
    ASSERT_GT(size, 2 * (std::size_t{64} << 10));  // pieces of 64 KiB make more than two
    std::int64_t default_pipe_reads = 0;
    for (const test::Capture_Path& path : test::Every_Path()) {
        const test::Path_Outcome outcome = test::Run_On_Path(capture, path);
        ASSERT_TRUE(outcome.summary) << path.Name() << ": " << outcome.message;
        const Reading_Counts& counts = outcome.summary->reading;
        EXPECT_EQ(test::Difference_In_Reading(capture, path, outcome), "") << path.Name();
        // Zero threads asks for the streaming driver even on a file, so such paths are checked in
        // the other branch, with no pieces and at least one stream read.
        const bool in_pieces = (path.kind == test::Capture_Path::Kind::File ||
                                path.kind == test::Capture_Path::Kind::File_Read_In_Part) &&
                               path.threads > 0;
        if (in_pieces) {
            // Rounds up, since the last piece may be short: 150000 bytes in pieces of 65536 make
            // 3. A piece larger than the file makes 1, and the counts of later pieces must then
            // add up to 0.
            const std::uint64_t pieces = (size + path.piece_bytes - 1) / path.piece_bytes;
            // Every piece after the first is joined, read again or passed over, once.
            EXPECT_EQ(counts.pieces + counts.pieces_read_again + counts.pieces_passed_over,
                      static_cast<std::int64_t>(pieces) - 1)
                << path.Name();
            // Lines of a dozen bytes: a piece of a kilobyte or more starts on a line of its
            // own, and is joined as read.
            if (path.piece_bytes >= 1024) {
                EXPECT_EQ(counts.pieces, static_cast<std::int64_t>(pieces) - 1) << path.Name();
            }
            // A file of two pieces or fewer is read on the caller's thread alone.
            const unsigned threads = pieces > 2 ? path.threads : 1;
            // The sum is the number asked for, and the next check says that none of them was
            // missing. Taken together they tell a driver that ignored the option from one that
            // couldn't start its threads.
            EXPECT_EQ(counts.threads + counts.threads_not_had, threads) << path.Name();
            EXPECT_EQ(counts.threads_not_had, 0U) << path.Name();
        } else {
            EXPECT_EQ(counts.threads, 0U) << path.Name();
            EXPECT_EQ(counts.pieces, 0) << path.Name();
            EXPECT_GT(counts.stream_reads, 0) << path.Name();
        }
        if (path.kind == test::Capture_Path::Kind::Pipe_Link) {
            // The pipe read with the default size gives the baseline for the smaller reads below,
            // so Every_Path must list it before them.
            if (path.piece_bytes == Run_Options().stream_read_bytes) {
                default_pipe_reads = counts.stream_reads;
            } else {
                // About one read a kilobyte (a pipe may give less than asked, never more).
                EXPECT_GE(counts.stream_reads, static_cast<std::int64_t>(size / path.piece_bytes))
                    << path.Name();
                EXPECT_GT(counts.stream_reads, 4 * default_pipe_reads) << path.Name();
            }
        }
    }
    // Fails if the list holds no pipe path with the default read size. The baseline would then
    // still be 0 and the comparison with it would say nothing.
    EXPECT_GT(default_pipe_reads, 0);
}

// Under a memory limit that leaves room for some threads, not all asked for, the run falls back
// to the threads it can have and reads the same; the counts say how many it could not.
TEST(Every_Path, FewerThreadsUnderAMemoryLimitReadTheSame) {
    if (test::Sanitized_Build) GTEST_SKIP() << "the sanitizers' shadow memory takes any limit";
    test::Temp_Folder folder;
    const std::string path = folder.Write("capture.csv", Header_Line() + Pulses(4000));
    // Small pieces make a file of modest size span many of them, which gives all four threads
    // work.
    Run_Options options;
    options.user_decimal_point = '.';
    options.threads = 4;
    options.chunk_bytes = 1024;
    test::Recording_Host unlimited_host;
    const Run_Summary unlimited =
        Extract_Transitions(path, Run_Settings{}, unlimited_host, options);
    // The later comparison is against this run, so it must have had its four threads. If it had
    // fallen back itself, a limited run could match it without showing anything.
    ASSERT_EQ(unlimited.reading.threads, 4U);
    // A child for each limit, from tight to loose: each says whether its run fell back (0),
    // failed (1), had every thread (2) or read otherwise (3).
    constexpr rlim_t MiB = rlim_t{1} << 20;
    int status = 1;
    // Status 1 means that the run failed, so the loop goes on only while the limit is too tight
    // and stops at the first one that lets a run finish. That is the tightest workable limit,
    // where a fallback is most likely. With steps of 8 MiB there are at most 127 children.
    for (rlim_t room = 16 * MiB; room <= 1024 * MiB && status == 1; room += 8 * MiB) {
        // The limit holds for a whole process, and a lowered hard limit can't be raised again
        // without privilege. Setting it in a child leaves the test process as it was.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int result = 1;
            // Nothing may leave this block except through _exit. An exception or a return would
            // carry the child back into the test runner, which would go on with the remaining
            // tests a second time. _exit also skips the exit handlers inherited from the parent.
            try {
                std::ifstream statm("/proc/self/statm");
                // The first number in statm is the size of the address space in pages. The child
                // inherits the parent's mappings, and RLIMIT_AS counts them, so the room is added
                // to what is already in use. At 4096 bytes a page, 50000 pages and 16 MiB of room
                // give a limit of 221577216 bytes.
                rlim_t pages = 0;
                statm >> pages;
                const rlim_t limit_bytes =
                    pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room;
                const rlimit limit{limit_bytes, limit_bytes};
                ::setrlimit(RLIMIT_AS, &limit);
                test::Recording_Host host;
                const Run_Summary limited =
                    Extract_Transitions(path, Run_Settings{}, host, options);
                const Reading_Counts& counts = limited.reading;
                // Results and counts must both match the run without a limit. The piece count is
                // part of this: fewer threads must not change how the file is cut and joined.
                if (limited.transitions != unlimited.transitions ||
                    limited.records != unlimited.records || host.points != unlimited_host.points ||
                    counts.threads + counts.threads_not_had != 4 ||
                    counts.pieces != unlimited.reading.pieces) {
                    result = 3;
                } else {
                    result = counts.threads_not_had > 0 ? 0 : 2;
                }
            } catch (...) {
                result = 1;
            }
            ::_exit(result);
        }
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        // A child killed by a signal has no exit code. The -1 ends the loop, since it isn't 1, and
        // fails the check below, so a crash isn't taken for a limit that was merely too tight.
        status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    }
    EXPECT_EQ(status, 0) << "0: fell back, 1: every limit failed the run, 2: no limit made it "
                            "fall back, 3: it read otherwise";
}

TEST(Every_Path, OpenFailuresNameThePath) {
    test::Temp_Folder folder;
    const struct {
        std::string path;
        const char* message_part;
    } cases[] = {
        {folder.File("missing.csv"), "missing.csv\": No such file"},
        {folder.Path().string(), "is a folder"},
    };
    for (const auto& c : cases) {
        // Zero threads uses the streaming driver and the others read in pieces, so the error must
        // have the same kind and name the path whichever driver opens the file.
        for (const unsigned threads : {0U, 1U, 4U}) {
            test::Recording_Host host;
            Run_Options options;
            options.threads = threads;
            try {
                Extract_Transitions(c.path, Run_Settings{}, host, options);
                // Reached only if the run returned. An exception of another type isn't caught
                // here, and the framework reports it as a failure.
                ADD_FAILURE() << c.path << " was read";
            } catch (const Analysis_Error& error) {
                EXPECT_EQ(error.kind(), Kind::Open_Failed) << c.path;
                EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                    << error.what();
            }
        }
    }
}

// A FIFO whose writer wrote all of it and left before the run opened it, another reader
// holding the data meanwhile: the system then never tells poll of the writer's leaving, and
// the run must end at the last byte, not wait for ever.
TEST(Every_Path, FifoWhoseWriterLeftBeforeTheRunOpenedIt) {
    test::Temp_Folder folder;
    const std::string path = folder.File("capture.csv");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string content = Header_Line() + Pulses(20);
    // The order of the two opens matters. A reader may open a FIFO without a writer if it doesn't
    // block, and with that reader in place the blocking open for writing returns at once. The
    // holder stays open until the run is over, because a FIFO drops its data when its last
    // descriptor closes.
    const int holder = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int write_end = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_GE(write_end, 0);
    // Nobody reads at this point, so the whole text must fit into the FIFO or the write would wait
    // for ever. Twenty pulses are 160 short records.
    ASSERT_EQ(::write(write_end, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ::close(write_end);
    // The launch policy is given so that the run starts on a thread of its own. A deferred run
    // would start only at get, and the timed wait below couldn't watch it.
    auto run = std::async(std::launch::async, [&] {
        test::Recording_Host host;
        Run_Options options;
        options.user_decimal_point = '.';
        return Extract_Transitions(path, Run_Settings{}, host, options).transitions;
    });
    // The wait has a bound, but get and the future's destructor have none. A run that hangs must
    // be woken before either is reached, or the test program itself would never end.
    if (run.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        // A writer that comes and goes is a leaving poll tells of: the run ends, and fails.
        ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ADD_FAILURE() << "the run still waited 20 s after the FIFO's last byte";
    }
    // One transition for each of the twenty pulses. get also passes on an exception from the run,
    // and it returns before the holder is closed, so the data outlives the reading.
    EXPECT_EQ(run.get(), 20);
    ::close(holder);
}

// A FIFO opened by the run before any writer has opened it: the run must wait for the
// writer, as it would for a pipe that is slow to start, and read the whole capture.
TEST(Every_Path, FifoOpenedBeforeItsWriterWaitsForIt) {
    test::Temp_Folder folder;
    const std::string path = folder.File("capture.csv");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string content = Header_Line() + Pulses(20);
    // A write to a FIFO without readers raises SIGPIPE, which by default ends the process.
    // Ignored, it makes the write return -1, and the writer's loop stops. The setting holds for
    // the whole process from here on.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        // Gives the run time to open the FIFO first, which is the order under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Open without waiting for a reader: if the run has given up, there is none.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        // The flag was wanted for the open alone. If it stayed set, a write to a full FIFO would
        // return -1 instead of waiting, and the loop would take that for a reader that has gone
        // and cut the capture short.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        for (std::size_t done = 0; done < content.size();) {
            // Pieces of 97 bytes pay no heed to where records end, so many of them stop inside a
            // number. The write may take fewer bytes than offered, so the position moves by what
            // it returned.
            const ssize_t wrote = ::write(fd, content.data() + done,
                                          std::min<std::size_t>(97, content.size() - done));
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
    });
    test::Recording_Host host;
    Run_Options options;
    options.user_decimal_point = '.';
    // The error is kept as text and checked after the join. If it left the test with the thread
    // not yet joined, the thread's destructor would end the whole program.
    std::string failure;
    // -1 can't be a count, so a run that failed isn't mistaken for one that found nothing.
    std::int64_t transitions = -1;
    try {
        transitions = Extract_Transitions(path, Run_Settings{}, host, options).transitions;
    } catch (const Analysis_Error& error) {
        failure = error.what();
    }
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(transitions, 20);
}

}  // namespace
}  // namespace kiravo
