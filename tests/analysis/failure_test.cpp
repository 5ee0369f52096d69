#include "analysis/core/failure.h"

#include <string>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/extract_transitions.h"
#include "support/capture_fixture.h"
#include "support/recording_host.h"

namespace kiravo {
namespace {

using test::Temp_Folder;

// The words users and scripts read: each cause keeps the text it had before it was a value.
TEST(Message_Catalogue, WordsEachCauseAsUsersKnowIt) {
    const struct {
        Failure failure;
        std::string message;
    } cases[] = {
        {{.cause = Failure_Cause::Cannot_Open, .file = "a.csv", .system_text = "No such file"},
         "Cannot open the capture file \"a.csv\": No such file."},
        {{.cause = Failure_Cause::Is_A_Folder, .file = "dir"},
         "\"dir\" is a folder, not a capture file."},
        {{.cause = Failure_Cause::Cannot_Read,
          .file = "a.csv",
          .byte_offset = 4096,
          .has_byte_offset = true,
          .system_text = "Input/output error"},
         "Cannot read the capture file \"a.csv\" at byte offset 4096: Input/output error."},
        {{.cause = Failure_Cause::Shortened_While_Read, .file = "a.csv"},
         "The capture file \"a.csv\" became shorter while it was read. Run it again."},
        {{.cause = Failure_Cause::Shortened_While_Read,
          .file = "a.csv",
          .byte_offset = 77,
          .has_byte_offset = true},
         "The capture file \"a.csv\" became shorter while it was read (at byte offset 77). Run "
         "it again."},
        {{.cause = Failure_Cause::Reading_Stopped_Short,
          .file = "a.csv",
          .byte_offset = 9,
          .has_byte_offset = true},
         "The reading of \"a.csv\" stopped short at byte offset 9."},
        {{.cause = Failure_Cause::Out_Of_Memory, .file = "a.csv"},
         "Not enough memory to read \"a.csv\"."},
        {{.cause = Failure_Cause::Out_Of_Memory,
          .file = "a.csv",
          .bytes_needed = (std::uint64_t{2} << 20) + 300},
         "Not enough memory to read \"a.csv\" (2 MiB needed)."},
        {{.cause = Failure_Cause::Out_Of_Memory, .file = "a.csv", .bytes_needed = 262'208},
         "Not enough memory to read \"a.csv\" (257 KiB needed)."},
        {{.cause = Failure_Cause::Cancelled}, "Cancelled"},
        {{.cause = Failure_Cause::Header_Fields_Cut_Short,
          .file = "a.csv",
          .count = 3,
          .expected = 16},
         "The capture file \"a.csv\" ends inside its header: it holds only 3 of the 16 header "
         "fields. A capture starts with 16 header fields, then time,value records."},
        {{.cause = Failure_Cause::Header_Lines_Cut_Short,
          .file = "a.txt",
          .count = 1,
          .expected = 2},
         "The capture file \"a.txt\" ends inside its header: it has only 1 of the 2 header lines "
         "its layout gives."},
        {{.cause = Failure_Cause::Record_Without_Value, .file = "a.csv", .record = 7},
         "The capture file \"a.csv\" ends in the middle of record 7: its time has no value after "
         "it."},
        {{.cause = Failure_Cause::Too_Few_Records_After_Fields,
          .file = "a.csv",
          .count = 1,
          .expected = 16},
         "The capture file \"a.csv\" holds 1 record(s) after its 16 header fields; at least two "
         "time,value records are needed."},
        {{.cause = Failure_Cause::Too_Few_Records_After_Lines,
          .file = "a.txt",
          .count = 0,
          .expected = 2},
         "The capture file \"a.txt\" holds 0 record(s) after its 2 header lines; at least two "
         "time,value records are needed."},
        {{.cause = Failure_Cause::Cannot_Create_Rate_File,
          .file = "a_out.csv",
          .system_text = "Permission denied"},
         "Cannot create the rate file \"a_out.csv\": Permission denied. Choose a capture in a "
         "folder you can write to, or clear \"Generate *_out.csv\"."},
        {{.cause = Failure_Cause::Rate_File_Is_The_Capture, .file = "a.csv"},
         "The rate file \"a.csv\" is the capture file itself: writing it would destroy the "
         "capture. Choose another place for the rate file."},
        {{.cause = Failure_Cause::Rate_File_Links_To_The_Capture, .file = "a_out.csv"},
         "The rate file \"a_out.csv\" is a link to the capture file itself: writing it would "
         "destroy the capture. Choose another place for the rate file."},
        {{.cause = Failure_Cause::Rate_File_Is_A_Link, .file = "a_out.csv"},
         "The rate file \"a_out.csv\" is a symbolic link. Kiravo writes rate files only as files "
         "of their own, so that a link cannot make it replace another file: remove the link, or "
         "clear \"Generate *_out.csv\"."},
        {{.cause = Failure_Cause::Rate_File_Is_Not_A_File,
          .file = "a_out.csv",
          .place_kind = "a FIFO (named pipe)"},
         "The rate file \"a_out.csv\" is a FIFO (named pipe). Kiravo writes rate files only as "
         "files of their own: choose another path for the rate file."},
        {{.cause = Failure_Cause::Cannot_Write_Rate_File,
          .file = "a_out.csv",
          .count = 12,
          .system_text = "No space left on device"},
         "Cannot write to the rate file \"a_out.csv\": No space left on device. Its first 12 "
         "lines are complete."},
        {{.cause = Failure_Cause::Cannot_Finish_Rate_File,
          .file = "a_out.csv",
          .system_text = "No space left on device"},
         "Cannot finish the rate file \"a_out.csv\": No space left on device. The file there is "
         "left as it was."},
        {{.cause = Failure_Cause::Transitions_At_Same_Time,
          .file = "a.csv",
          .record = 14,
          .transition = 2,
          .time = 0.5},
         "Transitions 1 and 2 of \"a.csv\" are both at time 0.5 (the second found at record 14): "
         "the interval between them is zero, so no rate can be computed. Check the capture's "
         "time column."},
        {{.cause = Failure_Cause::Rate_Beyond_Range,
          .file = "a.csv",
          .record = 16,
          .transition = 2,
          .time = 1e-320,
          .earlier_time = 0,
          .interval = 1e-320},
         "The rate of transition 2 of \"a.csv\" (time 1e-320, found at record 16) is beyond the "
         "range of a 64-bit number: the interval since transition 1 (time 0) is only 1e-320."},
        {{.cause = Failure_Cause::Interval_Beyond_Range,
          .file = "a.csv",
          .record = 16,
          .transition = 2,
          .time = 1.7e308,
          .earlier_time = -1.7e308},
         "The interval between transitions 1 (time -1.7e+308) and 2 (time 1.7e+308, found at "
         "record 16) of \"a.csv\" is beyond the range of a 64-bit number."},
        {{.cause = Failure_Cause::Transition_Time_Beyond_Range,
          .file = "a.txt",
          .record = 8,
          .transition = 1},
         "The time of transition 1 of \"a.txt\" (found at record 8), the start time plus the "
         "sample interval times the records before it, is beyond the range of a 64-bit number."},
        {{.cause = Failure_Cause::Setting_Not_A_Number,
          .name = "multiplier",
          .field_text = "thirty"},
         "The multiplier \"thirty\" is not a number. Type a number such as 30, 2.5 or 1e-3."},
        {{.cause = Failure_Cause::Setting_Beyond_Range,
          .name = "upper threshold",
          .field_text = "1e999"},
         "The upper threshold \"1e999\" is beyond the range of a 64-bit number. Type a number "
         "such as 30, 2.5 or 1e-3."},
        {{.cause = Failure_Cause::Output_Cannot_Be_Emptied,
          .file = "d.csv",
          .name = "duty file",
          .system_text = "Permission denied"},
         "The duty file \"d.csv\" cannot be emptied: Permission denied."},
        {{.cause = Failure_Cause::Output_Is_The_Capture,
          .file = "a.csv",
          .name = "rejected-transitions file"},
         "The rejected-transitions file \"a.csv\" is the capture file itself: writing it would "
         "destroy the capture. Choose another place for it."},
        {{.cause = Failure_Cause::Not_Read_Again, .file = "-"},
         "\"-\" is not a regular file: it cannot be read again."},
        {{.cause = Failure_Cause::Worded, .text = "As its finder said."}, "As its finder said."},
        {{.cause = Failure_Cause::Capture_Is_Utf16, .file = "w.csv"},
         "The capture file \"w.csv\" is UTF-16 text (it starts with a UTF-16 byte order mark): "
         "save it as UTF-8 or ASCII text and open it again."},
        {{.cause = Failure_Cause::Record_Not_A_Number,
          .file = "a.csv",
          .name = "time",
          .record = 7,
          .field_text = "abc"},
         "Record 7 of \"a.csv\" (the time) holds \"abc\", which is not a number."},
        {{.cause = Failure_Cause::Record_Not_A_Number,
          .file = "a.csv",
          .name = "value",
          .record = 2},
         "Record 2 of \"a.csv\" (the value) holds nothing, which is not a number."},
        // Control bytes are shown as \xNN; a long field by its first 40 bytes.
        {{.cause = Failure_Cause::Line_Not_A_Number,
          .file = "a.csv",
          .name = "value",
          .line = 12,
          .column = 3,
          .field_text = std::string("x\0\x7F\r\xEF\xBB\xBF", 7)},
         "Line 12 of \"a.csv\", column 3 (the value) holds \"x\\x00\\x7F\\x0D\xEF\xBB\xBF\", "
         "which is not a number."},
        {{.cause = Failure_Cause::Line_Not_A_Number,
          .file = "a.csv",
          .name = "time",
          .line = 4,
          .column = 1,
          .field_text = std::string(41, 'z')},
         "Line 4 of \"a.csv\", column 1 (the time) holds \"" + std::string(40, 'z') +
             "...\", which is not a number."},
        {{.cause = Failure_Cause::Record_Number_Beyond_Range,
          .file = "a.csv",
          .name = "value",
          .record = 9,
          .field_text = "1e400",
          .byte_offset = 61},
         "Record 9 of \"a.csv\": the value \"1e400\" at byte offset 61 is beyond the range of a "
         "64-bit number."},
        {{.cause = Failure_Cause::Line_Number_Beyond_Range,
          .file = "a.csv",
          .name = "time",
          .line = 5,
          .column = 2,
          .field_text = "-1e999",
          .byte_offset = 30},
         "Line 5 of \"a.csv\", column 2: the time \"-1e999\" at byte offset 30 is beyond the "
         "range of a 64-bit number."},
        {{.cause = Failure_Cause::Record_Number_Too_Long,
          .file = "a.csv",
          .name = "time",
          .record = 3,
          .byte_offset = 16},
         "Record 3 of \"a.csv\": the time field at byte offset 16 is a number more than 1 MiB "
         "long."},
        {{.cause = Failure_Cause::Line_Number_Too_Long,
          .file = "a.csv",
          .name = "value",
          .line = 8,
          .byte_offset = 99},
         "Line 8 of \"a.csv\", column 0: the value field at byte offset 99 is a number more "
         "than 1 MiB long."},
        {{.cause = Failure_Cause::Header_Line_Too_Long, .file = "a.csv"},
         "A header line of \"a.csv\" is longer than 1 MiB: is the number of header lines right?"},
        {{.cause = Failure_Cause::Line_Too_Long, .file = "a.csv", .line = 40},
         "Line 40 of \"a.csv\" is longer than 1 MiB: is the separator right?"},
        {{.cause = Failure_Cause::Line_Too_Few_Columns,
          .file = "a.csv",
          .name = "value",
          .line = 6,
          .count = 1,
          .expected = 2},
         "Line 6 of \"a.csv\" has 1 column; the value is expected in column 2."},
        {{.cause = Failure_Cause::Line_Too_Few_Columns,
          .file = "a.csv",
          .name = "time",
          .line = 6,
          .count = 3,
          .expected = 4},
         "Line 6 of \"a.csv\" has 3 columns; the time is expected in column 4."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message_Of(c.failure), c.message);
        const Analysis_Error error(Analysis_Error::Kind::Open_Failed, c.failure);
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_EQ(error.failure().cause, c.failure.cause);
    }
}

// A failure found by the reading reaches the caller with its place as values and its text as
// the users know it.
TEST(Failure_Place, ARecordThatFailsTellsItsFileRecordAndLine) {
    Temp_Folder folder;
    const std::string path =
        folder.Write("short.txt", "time,value\nsecond line\n0,0\n0.01,0\n0.02\n");
    Run_Options options;
    options.layout.records = Layout::Records::Lines;
    options.layout.header_lines = 2;
    test::Recording_Host host;
    try {
        Extract_Transitions(path, Run_Settings{}, host, options);
        FAIL() << "the third record has no value";
    } catch (const Analysis_Error& error) {
        EXPECT_EQ(error.kind(), Analysis_Error::Kind::Bad_Record);
        EXPECT_EQ(std::string(error.what()),
                  "Line 5 of \"" + path + "\" has 1 column; the value is expected in column 2.");
        EXPECT_EQ(error.failure().file, path);
        EXPECT_EQ(error.failure().line, 5);
        EXPECT_EQ(error.failure().record, 3);
        EXPECT_EQ(host.failed_with, Analysis_Error::Kind::Bad_Record);
    }
}

// The reading's own failures carry their parts as values, not only as words.
TEST(Failure_Place, AFieldThatIsNotANumberTellsItsPartsAsValues) {
    Temp_Folder folder;
    const std::string path = folder.Write("volts.txt", "t;v\n0;0\n\n0.1;0\n0.2;5 V\n0.3;5\n");
    Run_Options options;
    options.layout.records = Layout::Records::Lines;
    options.layout.header_lines = 1;
    options.layout.separator = ';';
    test::Recording_Host host;
    try {
        Extract_Transitions(path, Run_Settings{}, host, options);
        FAIL() << "the third record's value is not a number";
    } catch (const Analysis_Error& error) {
        const Failure& failure = error.failure();
        EXPECT_EQ(failure.cause, Failure_Cause::Line_Not_A_Number);
        EXPECT_EQ(failure.file, path);
        EXPECT_EQ(failure.record, 3);
        EXPECT_EQ(failure.line, 5);
        EXPECT_EQ(failure.column, 2);
        EXPECT_EQ(failure.name, "value");
        EXPECT_EQ(failure.field_text, "5 V");
        EXPECT_TRUE(failure.has_byte_offset);
        EXPECT_EQ(failure.byte_offset, 19U);
        EXPECT_EQ(std::string(error.what()), "Line 5 of \"" + path +
                                                 "\", column 2 (the value) holds \"5 V\", which "
                                                 "is not a number.");
    }
}

}  // namespace
}  // namespace kiravo
