#include "analysis/read/layout_detection.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "support/capture_fixture.h"

namespace kiravo {
namespace {

// `count` lines of a square wave, time then value, joined with `separator`; the numbers are
// written with a period and turned into decimal commas when asked.
std::string Data_Lines(int count, const std::string& separator, bool decimal_comma = false,
                       const std::string& line_end = "\n", int first = 0) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f%s%.3f", i * 0.001, separator.c_str(),
                      (i / 4) % 2 == 0 ? 0.25 : 4.75);
        std::string numbers = line;
        if (decimal_comma) {
            for (char& c : numbers) {
                if (c == '.') c = ',';
            }
        }
        text += numbers + line_end;
    }
    return text;
}

Layout Lines(int header_lines, char separator, bool decimal_comma, int time_column,
             int value_column, double sample_interval = 0.0) {
    Layout layout;
    layout.records = Layout::Records::Lines;
    layout.header_lines = header_lines;
    layout.separator = separator;
    layout.decimal_comma = decimal_comma;
    layout.time_column = time_column;
    layout.value_column = value_column;
    layout.sample_interval = sample_interval;
    return layout;
}

std::string Scope_Settings_Header() {
    std::string header;
    const char* keys[] = {
        "Model",           "Firmware",         "Record Length",    "Sample Interval",
        "Trigger Point",   "Source",           "Vertical Units",   "Vertical Scale",
        "Vertical Offset", "Horizontal Units", "Horizontal Scale", "Probe Atten"};
    const char* values[] = {"KV-100", "v1.2", "2500", "1e-3", "0",   "CH1",
                            "V",      "1",    "0",    "s",    "0.1", "10"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        header += std::string(keys[i]) + "," + values[i] + "\n";
    }
    return header;
}

std::string Three_Columns(int count, const std::string& line_end = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f,%.3f,%.3f", i * 0.001,
                      (i / 4) % 2 == 0 ? 0.25 : 4.75, 1.0 + (i % 3) * 0.1);
        text += std::string(line) + line_end;
    }
    return text;
}

// The same lines, each ended by a comma.
std::string Comma_Ended(const std::string& lines) {
    std::string text;
    for (const char c : lines) text += c == '\n' ? std::string(",\n") : std::string(1, c);
    return text;
}

struct Case {
    const char* name;
    std::string text;
    Layout expected;
    bool sure;
};

TEST(Detect_Layout, GuessesEachLayoutAndSaysWhenItIsNotSure) {
    std::string two_channels_no_time = "Sample interval,0.0005\nStart,0\n";
    for (int i = 0; i < 40; ++i) {
        two_channels_no_time += std::to_string((i / 4) % 2 * 5) + ",1.5\n";
    }
    std::string index_then_time;
    std::string names_index_then_time = "Index,Time,Volts\n";
    for (int i = 0; i < 30; ++i) {
        const std::string line = std::to_string(i) + "," + std::to_string(i * 0.5) + "," +
                                 std::to_string((i / 4) % 2 * 5) + "\n";
        index_then_time += line;
        names_index_then_time += line;
    }
    std::string value_then_time = "CH1;Time\n";
    for (int i = 0; i < 30; ++i) {
        value_then_time += std::to_string((i / 4) % 2 * 5) + ";" + std::to_string(i) + "\n";
    }
    std::string no_rising_column;
    for (int i = 0; i < 30; ++i) no_rising_column += std::to_string(i % 3) + ",2\n";
    std::string quoted = "\"Time, s\",\"Volt, V\"\n";
    for (int i = 0; i < 20; ++i) {
        quoted.append(1, '"').append(std::to_string(i * 0.001)).append("\",\"");
        quoted.append(std::to_string(i % 2 * 5)).append("\"\n");
    }
    std::string one_column = "Sample interval,0.001\n";
    for (int i = 0; i < 30; ++i) one_column += std::to_string((i / 4) % 2 * 5) + "\n";
    std::string odd_line_in_middle =
        Data_Lines(20, ",") + "0.5,1,2\n" + Data_Lines(20, ",", false, "\n", 20);

    const Case cases[] = {
        {"capture's own layout", test::Header_Line() + Data_Lines(50, ","), Capture_Layout(), true},
        {"capture's own header on four lines of four",
         "a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\nm,n,o,p\r\n" + Data_Lines(50, ",", false, "\r\n"),
         Capture_Layout(), true},
        {"settings header and three columns", Scope_Settings_Header() + Three_Columns(60),
         Lines(12, ',', false, 1, 2), true},
        // The capture's own grammar would take the blank line, or the comma that ends each
        // line, for a field: read as lines, the records stay whole.
        {"capture's own header, a blank line among the data",
         test::Header_Line() + Data_Lines(20, ",") + "\n" + Data_Lines(20, ",", false, "\n", 20),
         Lines(1, ',', false, 1, 2), true},
        {"capture's own header, lines that end in a comma",
         test::Header_Line() + Comma_Ended(Data_Lines(30, ",")), Lines(1, ',', false, 1, 2), true},
        {"a UTF-8 byte order mark before the first line of numbers",
         "\xEF\xBB\xBF" + Data_Lines(40, ","), Lines(0, ',', false, 1, 2), true},
        {"names and units", "Time,Voltage\ns,V\n" + Data_Lines(40, ","), Lines(2, ',', false, 1, 2),
         true},
        {"semicolon and decimal comma", "Zeit;Spannung\n" + Data_Lines(40, ";", true),
         Lines(1, ';', true, 1, 2), true},
        {"tab and decimal comma, CRLF", Data_Lines(40, "\t", true, "\r\n"),
         Lines(0, '\t', true, 1, 2), true},
        {"tab, CR alone", "t\tv\r" + Data_Lines(40, "\t", false, "\r"), Lines(1, '\t', false, 1, 2),
         true},
        // Two tabs make an empty column where tabs separate; runs of blanks would read the
        // next column in its place, so the line is odd, not read otherwise.
        {"tabs, one line with an empty column",
         Data_Lines(20, "\t") + "0.0200\t\t4.750\n" + Data_Lines(20, "\t", false, "\n", 21),
         Lines(0, '\t', false, 1, 2), false},
        {"runs of spaces", "# time value\n" + Data_Lines(40, "   "),
         Lines(1, Layout::Space_Separator, false, 1, 2), true},
        {"time in the second column", value_then_time, Lines(1, ';', false, 2, 1), true},
        {"a sample interval in the header, no time column", two_channels_no_time,
         Lines(2, ',', false, 0, 1, 0.0005), true},
        {"quoted fields, a separator inside a quoted name", quoted, Lines(1, ',', false, 1, 2),
         true},
        {"index and time both rise, the names tell", names_index_then_time,
         Lines(1, ',', false, 2, 3), true},
        // A column that counts 0, 1, 2, ... beside another that rises numbers the samples.
        {"index and time both rise, no names", index_then_time, Lines(0, ',', false, 2, 3), true},
        {"one column of numbers, the interval stated", one_column,
         Lines(1, ',', false, 0, 1, 0.001), true},
        // Where it must admit doubt.
        {"no column rises and no interval", no_rising_column, Lines(0, ',', false, 0, 1), false},
        {"UTF-16 text", "\xFF\xFE" + Data_Lines(40, ","), Lines(0, ',', false, 1, 2), false},
        {"only two lines of numbers", "time;value\n0;1\n1;2\n", Lines(1, ';', false, 1, 2), false},
        {"a line of another width among the data", odd_line_in_middle, Lines(0, ',', false, 1, 2),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout_Guess guess = Detect_Layout(c.text);
        EXPECT_EQ(guess.sure, c.sure) << guess.reason;
        EXPECT_FALSE(guess.reason.empty());
        if (!c.sure) {
            EXPECT_EQ(guess.reason.rfind("Not sure: ", 0), 0U) << guess.reason;
        }
        EXPECT_EQ(guess.layout.records, c.expected.records);
        EXPECT_EQ(guess.layout.header_lines, c.expected.header_lines);
        EXPECT_EQ(guess.layout.separator, c.expected.separator);
        EXPECT_EQ(guess.layout.decimal_comma, c.expected.decimal_comma);
        EXPECT_EQ(guess.layout.time_column, c.expected.time_column);
        EXPECT_EQ(guess.layout.value_column, c.expected.value_column);
        EXPECT_DOUBLE_EQ(guess.layout.sample_interval, c.expected.sample_interval);
    }
}

TEST(Detect_Layout, DoubtNamesWhatIsWrong) {
    const std::string odd =
        Data_Lines(20, ",") + "0.5,1,2\n" + Data_Lines(20, ",", false, "\n", 20);
    EXPECT_NE(Detect_Layout(odd).reason.find("line 21 does not hold numbers in the columns"),
              std::string::npos)
        << Detect_Layout(odd).reason;
    const Layout_Guess nothing = Detect_Layout("just,some\ntext,here\n");
    EXPECT_FALSE(nothing.sure);
    EXPECT_EQ(nothing.data_lines, 0);
    EXPECT_FALSE(Detect_Layout("").sure);
}

TEST(Detect_Layout, LooksOnlyAtTheFirst64KiBAndLeavesOutTheLineItCuts) {
    std::string text = "Time;Value\n";
    for (int first = 0; text.size() < Detection_Bytes + 1000; first += 100) {
        text += Data_Lines(100, ";", true, "\n", first);
    }
    // Wherever the limit falls, the piece of line before it is not taken for a bad record.
    for (std::size_t shift = 0; shift < 12; ++shift) {
        std::string shifted(shift, 'y');
        shifted += text;
        const Layout_Guess guess = Detect_Layout(shifted);
        EXPECT_TRUE(guess.sure) << guess.reason;
        EXPECT_EQ(guess.layout.separator, ';');
    }
}

TEST(Detect_Layout, ALineLayoutOfTheCapturesOwnGuessForAUserWhoChangesIt) {
    const Layout_Guess guess = Detect_Layout(test::Header_Line() + Data_Lines(20, ","));
    EXPECT_EQ(guess.layout, Capture_Layout());
    EXPECT_EQ(guess.as_lines, Lines(1, ',', false, 1, 2));
}

TEST(Looks_Like_Other_Layout, OtherLayoutsButNotAFaultyCapture) {
    const std::string header = test::Header_Line();
    struct Start {
        const char* name;
        std::string text;
        bool other;
    };
    const Start starts[] = {
        {"semicolon and decimal comma", "t;v\n" + Data_Lines(30, ";", true), true},
        {"tab", Data_Lines(30, "\t"), true},
        {"runs of spaces", Data_Lines(30, "  "), true},
        {"three columns after 16 header fields", header + Three_Columns(30), true},
        {"settings header and three columns", Scope_Settings_Header() + Three_Columns(30), true},
        {"a line of names", "time,value\n" + Data_Lines(30, ","), true},
        {"names and units", "time,value\ns,V\n" + Data_Lines(30, ","), true},
        {"no header at all", Data_Lines(30, ","), true},
        {"the capture's own layout", header + Data_Lines(30, ","), false},
        {"a capture with one record", header + "0.1,5\r\n", false},
        {"a capture whose last record is cut short", header + Data_Lines(30, ",") + "0.5", false},
        {"a capture with a 17-field header",
         "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\n" + Data_Lines(30, ","), false},
        {"a capture with only its header", header, false},
        {"an empty file", "", false},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        EXPECT_EQ(Looks_Like_Other_Layout(start.text), start.other)
            << Detect_Layout(start.text).reason;
    }
}

TEST(Read_Detection_Start, ReadsTheStartOfAFileAndNamesWhatCannotBeRead) {
    const test::Temp_Folder folder;
    const std::string big(Detection_Bytes + 10, 'x');
    EXPECT_EQ(Read_Detection_Start(folder.Write("big.csv", big)).size(), Detection_Bytes);
    EXPECT_EQ(Read_Detection_Start(folder.Write("small.csv", "a,b\n")), "a,b\n");
    for (const std::string& path : {folder.Path().string(), folder.File("missing.csv")}) {
        try {
            Read_Detection_Start(path);
            ADD_FAILURE() << path;
        } catch (const Analysis_Error& error) {
            EXPECT_EQ(error.kind(), Analysis_Error::Kind::Open_Failed);
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kiravo

namespace kiravo {
namespace {

// `count` lines of a square wave in the style `line` makes of (index, time, value).
template <typename Make_Line>
std::string Lines_Of(int count, Make_Line make_line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += make_line(i, i * 0.001, (i / 4) % 2 == 0 ? 0.25 : 4.75);
    return text;
}

std::string Printed(const char* format, double a, double b = 0.0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

struct Export_Case {
    const char* name;
    std::string text;
    Layout expected;
    double start_time = 0.0;
};

// One small file a class of real exports that was misread, each in the style its makers write.
TEST(Detect_Layout, ReadsTheExportsOfRealInstruments) {
    const auto value_only = [](int, double, double value) { return Printed("%.3f\n", value); };
    const auto interval_file = [&](const std::string& header) {
        return header + "CH1\n" + Lines_Of(40, value_only);
    };
    const Export_Case cases[] = {
        {"tabs, the first column empty on every line",
         "\tTime\tVolt\n" +
             Lines_Of(40, [](int, double t, double v) { return Printed("\t%.4f\t%.3f\n", t, v); }),
         Lines(1, '\t', false, 2, 3)},
        {"tabs, an unused channel empty",
         "Time\tCH1\tCH2\n" +
             Lines_Of(40, [](int, double t, double v) { return Printed("%.4f\t\t%.3f\n", t, v); }),
         Lines(1, '\t', false, 1, 3)},
        {"times with few digits repeat",
         "Time,Volt\n" + Lines_Of(60,
                                  [](int i, double, double v) {
                                      const int hundredths = i / 4;  // each time four times over
                                      return Printed("%.2f,%.3f\n", hundredths * 0.01, v);
                                  }),
         Lines(1, ',', false, 1, 2)},
        {"Sample interval", interval_file("Sample interval,0.0005\n"),
         Lines(2, ',', false, 0, 1, 0.0005)},
        {"Sampling Period with a colon", interval_file("Sampling Period: 1e-3\n"),
         Lines(2, ',', false, 0, 1, 1e-3)},
        {"Time interval with a unit", interval_file("Time interval : 4 us\n"),
         Lines(2, ',', false, 0, 1, 4e-6)},
        {"Increment", interval_file("Increment,2e-6\n"), Lines(2, ',', false, 0, 1, 2e-6)},
        {"Delta_X, tabs", "Delta_X\t1.000000E-3\t1.000000E-3\n" + interval_file(""),
         Lines(2, ',', false, 0, 1, 1e-3)},
        {"Sample Rate in kSa/s", interval_file("Sample Rate,20 kSa/s\n"),
         Lines(2, ',', false, 0, 1, 1.0 / 20e3)},
        {"Sampling rate in MHz", interval_file("Sampling rate: 10 MHz\n"),
         Lines(2, ',', false, 0, 1, 1e-7)},
        {"a sample rate in a sentence",
         interval_file("Sample Rate: 44100 Hz. Sample values on linear scale. 1 channels.\n"),
         Lines(2, ',', false, 0, 1, 1.0 / 44100)},
        {"X increment with seconds", interval_file("X increment,4.000E-06 s\n"),
         Lines(2, ',', false, 0, 1, 4e-6)},
        {"a prefix and unit on the number", interval_file("Sample Interval,0.08uS\n"),
         Lines(2, ',', false, 0, 1, 0.08e-6)},
        {"the unit in the next field", interval_file("Sample interval,1,ms\n"),
         Lines(2, ',', false, 0, 1, 1e-3)},
        {"Start and Increment over the columns, sample numbers",
         "X,CH1,Start,Increment,\nSequence,Volt,-6.000000e-03,2.000000e-06\n" +
             Lines_Of(40, [](int i, double,
                             double v) { return std::to_string(i) + Printed(",%.2e,\n", v); }),
         Lines(2, ',', false, 0, 2, 2e-6), -6e-3},
        {"sample numbers headed No.",
         "Sample interval,1e-3\nNo.,CH1\n" +
             Lines_Of(40, [](int i, double,
                             double v) { return std::to_string(i + 1) + Printed(",%.3f\n", v); }),
         Lines(2, ',', false, 0, 2, 1e-3)},
        {"settings in the first columns, padded numbers",
         Lines_Of(60,
                  [](int i, double t, double v) {
                      static const char* const settings[] = {
                          "Record Length,2.500000e+03,Points", "Sample Interval,1.000000e-03,s",
                          "Trigger Point,0.00000000000,Samples", "Source,CH1,"};
                      const std::string left = i < 4 ? settings[i] : std::string(",,");
                      return left + Printed(", %.12f, %07.3f,\n", t - 0.01, v);
                  }),
         Lines(0, ',', false, 4, 5)},
        {"names with a comment column, then units",
         "Time\tVoltage\tComment\ns\tV\n" +
             Lines_Of(40, [](int, double t, double v) { return Printed("%.4f\t%.3f\n", t, v); }),
         Lines(2, '\t', false, 1, 2)},
        {"a comment beside the first sample",
         "Time,Value\n" + Lines_Of(40,
                                   [](int i, double t, double v) {
                                       return Printed("%.4f,%.3f", t, v) +
                                              (i == 0 ? ",first sample\n" : "\n");
                                   }),
         Lines(1, ',', false, 1, 2)},
    };
    for (const Export_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout_Guess guess = Detect_Layout(c.text);
        EXPECT_TRUE(guess.sure) << guess.reason;
        Layout expected = c.expected;
        expected.start_time = c.start_time;
        EXPECT_EQ(guess.layout.header_lines, expected.header_lines) << guess.reason;
        EXPECT_EQ(guess.layout.separator, expected.separator) << guess.reason;
        EXPECT_EQ(guess.layout.time_column, expected.time_column) << guess.reason;
        EXPECT_EQ(guess.layout.value_column, expected.value_column) << guess.reason;
        EXPECT_DOUBLE_EQ(guess.layout.sample_interval, expected.sample_interval) << guess.reason;
        EXPECT_DOUBLE_EQ(guess.layout.start_time, expected.start_time) << guess.reason;
    }
}

TEST(Detect_Layout, SampleNumbersWithoutAnIntervalAskForIt) {
    const std::string text = "index,CH1\n" + Lines_Of(40, [](int i, double, double v) {
                                 return std::to_string(i) + Printed(",%.3f\n", v);
                             });
    const Layout_Guess guess = Detect_Layout(text);
    EXPECT_FALSE(guess.sure);
    EXPECT_NE(guess.reason.find("counts samples"), std::string::npos) << guess.reason;
    EXPECT_NE(guess.reason.find("--sample-interval"), std::string::npos) << guess.reason;
}

// A line of tabs alone in a tab file is a line of empty fields, which the reading refuses
// (its value column is missing), not a blank line: the guess doubts it and names it.
TEST(Detect_Layout, ALineOfTabsAloneIsNoBlankLine) {
    const std::string text =
        "\tTime\tValue\n" +
        Lines_Of(40,
                 [](int i, double, double v) {
                     return Printed("\t%.3f", i * 1e-3) + Printed("\t%.3f\n", v);
                 }) +
        "\t";
    const Layout_Guess guess = Detect_Layout(text);
    EXPECT_FALSE(guess.sure);
    EXPECT_NE(guess.reason.find("line 42"), std::string::npos) << guess.reason;
}

// Lines of numbers in the header do not choose the data's columns: here they would have made
// the two kinds of data line agree, and the guess sure of a layout that its own header, given
// back, does not find.
TEST(Detect_Layout, HeaderLinesDoNotChooseTheDataColumns) {
    const std::string text =
        "time\tch1\tch2\n"
        "0.000\tn/a\t1.0\nnote\n0.001\tn/a\t1.1\nnote\n0.002\tn/a\t1.2\nnote\n"
        "0.003\t\t1.3\tx\n0.004\t\t1.1\tx\n0.005\t2.6\t1.5\n0.006\t2.5\t1.2\n";
    const Layout_Guess guess = Detect_Layout(text);
    Layout_Choices own;
    own.header_lines = guess.layout.header_lines;
    own.separator = guess.layout.separator;
    own.decimal_comma = guess.layout.decimal_comma;
    const Layout_Guess given = Detect_Layout(text, own);
    EXPECT_EQ(given.layout, guess.layout);
    EXPECT_FALSE(guess.sure);
    EXPECT_EQ(guess.layout.header_lines, 7);
    EXPECT_NE(guess.reason.find("line 8"), std::string::npos) << guess.reason;
}

// Neither a byte order mark nor a limit that falls inside a line makes a sure guess unsure.
TEST(Detect_Layout, AByteOrderMarkAndACutLineLeaveItSure) {
    for (std::size_t shift = 0; shift < 12; ++shift) {
        std::string text = "\xEF\xBB\xBFTime" + std::string(shift, ' ') + ",Volt\n";
        for (int i = 0; text.size() < Detection_Bytes + 100; ++i) {
            text += Printed("%.6f,%.3f\n", i * 1e-3, (i / 4) % 2 == 0 ? 0.25 : 4.75);
        }
        // The run hands over the first Detection_Bytes, the mark included.
        const Layout_Guess guess = Detect_Layout(std::string_view(text).substr(0, Detection_Bytes));
        EXPECT_TRUE(guess.sure) << shift << ": " << guess.reason;
        EXPECT_EQ(guess.layout.header_lines, 1);
    }
}

// What the user gives stays, the rest is guessed around it, and no doubt is raised about it.
TEST(Detect_Layout, GivenFieldsStayAndSettleTheirDoubts) {
    std::string no_time = "ch1,ch2\n";
    for (int i = 0; i < 40; ++i) no_time += Printed("%.3f,%.1f\n", (i / 4) % 2 * 4.5, 1.5);
    Layout_Choices interval;
    interval.sample_interval = 0.002;
    EXPECT_FALSE(Detect_Layout(no_time).sure);
    const Layout_Guess given = Detect_Layout(no_time, interval);
    EXPECT_TRUE(given.sure) << given.reason;
    EXPECT_EQ(given.layout.time_column, 0);
    EXPECT_DOUBLE_EQ(given.layout.sample_interval, 0.002);
    EXPECT_NE(given.reason.find("0.002 (given)"), std::string::npos) << given.reason;
    EXPECT_EQ(given.reason.find("give it"), std::string::npos) << given.reason;

    Layout_Choices value;
    value.value_column = 3;
    const Layout_Guess with_value =
        Detect_Layout(Scope_Settings_Header() + Three_Columns(40), value);
    EXPECT_TRUE(with_value.sure) << with_value.reason;
    EXPECT_EQ(with_value.layout.value_column, 3);
    EXPECT_EQ(with_value.layout.header_lines, 12);
}

TEST(Looks_Like_Other_Layout, RecordsOfTextAreNoCapture) {
    // A scope's export whose settings and data share lines: read as a capture its settings
    // would be records.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text +=
            "Setting " + std::to_string(i) + ",value,unit" + Printed(",%.4f,%.3f\n", i * 1e-3, 0.5);
    }
    EXPECT_TRUE(Looks_Like_Other_Layout(text));
}

}  // namespace
}  // namespace kiravo
