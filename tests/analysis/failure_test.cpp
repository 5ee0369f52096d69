/*
 * Pins the exact text that Message_Of gives for each kind of failure, and the values a failure
 * still carries when it reaches a caller. The catalogue tests walk tables that pair a Failure with
 * its full message, and a last loop asks a run of causes for words of some kind. The Failure_Place
 * tests go the whole way: they write a small capture to a temporary folder, let
 * Extract_Transitions read it until it throws, then check the exception's kind, message and
 * members. A changed wording therefore needs its table row changed with it.
 */
#include "analysis/core/failure.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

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
    // Each case names just the Failure members its cause needs, and the others keep their
    // defaults. Designated initialisers must follow the order in which Failure declares its
    // members, so a new case that lists them in another order does not compile. The message is
    // held as a std::string because one case joins its expected text from pieces at run time.
    const struct {
        // Some members switch a part of the sentence on. Shortened_While_Read adds "(at byte
        // offset 77)" only in the case that also sets has_byte_offset, and Out_Of_Memory adds the
        // size only when bytes_needed is given. That size is rounded up in KiB, since 262208 bytes
        // are 256 KiB and 64 bytes and read as 257 KiB, but not in MiB, since 2 MiB and 300 bytes
        // still read as 2 MiB. A column left unset is printed as 0, and an empty field_text reads
        // as "holds nothing".
        Failure failure;
        // The transition member numbers the later of a pair, so 2 gives "Transitions 1 and 2". The
        // range cases use times whose result does not fit a double, which ends near 1.8e308: from
        // -1.7e308 to 1.7e308 is 3.4e308, and one divided by 1e-320 is about 1e320. The field with
        // control bytes is built with an explicit length of 7, because its second byte is zero and
        // would otherwise end the string. A field of 41 characters is cut to 40 and "...".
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
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong wordings of
    // the table. The output has no index, but the two texts it prints are enough to find the case.
    for (const auto& c : cases) {
        EXPECT_EQ(Message_Of(c.failure), c.message);
        // The same kind serves for all the cases, though many of them are not about opening a
        // file. The text must therefore come from the failure alone: if what() mixed in words of
        // the kind, the next check would fail.
        const Analysis_Error error(Analysis_Error::Kind::Open_Failed, c.failure);
        // The exception must carry the same words as Message_Of, so that a caller who only prints
        // what() shows the user the same sentence as one who words the failure itself.
        EXPECT_EQ(std::string(error.what()), c.message);
        // The cause must survive as a value inside the exception, so that a caller can branch on
        // it without parsing the text. The other members are not compared here; the Failure_Place
        // tests below check file, line, record and more on a real reading.
        EXPECT_EQ(error.failure().cause, c.failure.cause);
    }
}

// A failure of a capture read by its format: its message opens with the kind of file and its name.
Failure Of_Format(Failure_Cause cause, const char* kind, std::array<std::int64_t, 4> figures = {},
                  std::string part = {}, std::string field_text = {}) {
    // The file is "f" for all of these, and the kind of file travels in name. Up to four figures
    // can be given and the rest are 0, so a figure left out cannot be told from a figure of 0. The
    // initialisers follow the member order of Failure, which puts field_text before part, while
    // the parameters take part first. A call that needs only field_text passes {} for the figures
    // and for the part, as the Isf_Byte_Count case does.
    return {.cause = cause,
            .file = "f",
            .name = kind,
            .field_text = std::move(field_text),
            .part = std::move(part),
            .figures = figures};
}

// Covers the causes met in binary and session formats, mostly built through Of_Format. Some causes
// are shared between formats, so the opening words have to come from the name member:
// Channel_Not_There is tried with two kinds of file and must open differently for each, and
// Bin_Buffer_Header_Size is tried with another kind than its neighbours.
TEST(Message_Catalogue, WordsEachFormatsFailureAsUsersKnowIt) {
    using C = Failure_Cause;
    // These openings are std::string objects, not literals, so that + can join them to the rest of
    // each expected sentence; two literals cannot be added. Each ends with a space, so the text
    // joined to it starts with its verb. They must match the kind passed to Of_Format word for
    // word, as the catalogue puts that kind between "The" and the quoted file name.
    const std::string wav = "The WAV file \"f\" ";
    const std::string trc = "The LeCroy waveform \"f\" ";
    const std::string isf = "The Tektronix waveform \"f\" ";
    const std::string bin = "The Keysight waveform file \"f\" ";
    const std::string sig = "The Siglent waveform file \"f\" ";
    const std::string sr = "The sigrok session \"f\" ";
    // Of_Format has no parameter for system_text or values, so the failures that need either are
    // built here first and copied into the table below.
    Failure sound_read = Of_Format(C::Sound_Cannot_Be_Read, "sound file");
    sound_read.system_text = "Bad format";
    // This one needs both a figure and the system's words: 300 fills "after 300 samples" and the
    // text set next follows the colon. The catalogue adds the closing full stop, so system_text is
    // given without one.
    Failure sound_decode = Of_Format(C::Sound_Cannot_Be_Decoded, "sound file", {300});
    sound_decode.system_text = "Bad frame";
    Failure siglent_rate = Of_Format(C::Siglent_Sample_Rate, "Siglent waveform file");
    // Doubles go in values, apart from the integers in figures. This cause prints them with six
    // decimals, so -2.5 is expected as -2.500000, unlike Level_Outside_Thresholds further down,
    // where 4.5 stays 4.5.
    siglent_rate.values = {-2.5};
    // The sentence draws on three members at once: the part names the channel, values hold the
    // volts/div and the probe factor in that order, and the first figure is the codes a division.
    // That figure of 0 is the one that breaks the "above 0" rule here; 0.5 and 10 would pass it.
    Failure siglent_vertical = Of_Format(C::Siglent_Vertical, "Siglent waveform file", {0}, "C2");
    siglent_vertical.values = {0.5, 10};
    Failure sr_zip = Of_Format(C::Sigrok_Not_A_Zip, "sigrok session");
    sr_zip.system_text = "Not a zip archive";
    // The empty braces stand for the figures, which this cause does not use, so that the entry's
    // name lands in part. The zip library's words then go in system_text, after the colon.
    Failure sr_damaged = Of_Format(C::Sigrok_Damaged_Entry, "sigrok session", {}, "analog-1-1-1");
    sr_damaged.system_text = "CRC error";
    Failure sr_unopened = Of_Format(C::Sigrok_Entry_Unopened, "sigrok session", {}, "analog-1-1-2");
    sr_unopened.system_text = "No such file";
    // Figures are read by position, so swapping two of them still compiles and only the expected
    // text shows the mistake. In Wav_Frame_Size, {3, 1, 16, 2} means frames of 3 bytes declared, 1
    // channel, 16 bits, and the 2 bytes these take, since 1 times 16 bits is 2 bytes. In
    // Bin_Header_Size, {12, 2, 140} means the size found, the waveform's number, and the least
    // size allowed.
    const struct {
        // Not all causes use name in the same way. Samples_Cut_Short takes the short form "wav"
        // and adds the word "file" itself, while the causes joined to the openings above take "WAV
        // file" whole. Named_As_Another_Format takes name with its article, "a WAV sound file",
        // and puts what the content turned out to be in part. A wrong form gives a doubled or a
        // missing word in the sentence.
        Failure failure;
        // Stream_Step_Back and Stream_Seek_From_End are worded as phrases, with no file name,
        // capital or full stop. Such a phrase fits the place that Sound_Stream_Seek fills from its
        // field_text, after "its decoder asked for". Ending one with a full stop would spoil a
        // sentence it is put into. Plural forms are chosen by the count in Channel_Not_There,
        // which says "1 channel" but "2 channels"; Wav_Frame_Size keeps "1 channels".
        std::string message;
    } cases[] = {
        {{.cause = C::Not_Regular_For_Description, .file = "-"},
         "\"-\" is not a regular file: its header cannot be looked at before it is read."},
        {{.cause = C::File_Ends_Inside, .file = "f", .part = "its fmt chunk", .figures = {30, 36}},
         "The file \"f\" ends inside its fmt chunk: it has 30 bytes, and its fmt chunk needs 36."},
        {{.cause = C::Named_As_Another_Format,
          .file = "f",
          .name = "a WAV sound file",
          .part = "text (a CSV capture)"},
         "The file \"f\" is named as a WAV sound file, but its content is text (a CSV capture). "
         "Rename it to match what it holds, or export it again."},
        {{.cause = C::Text_Has_No_Channels, .file = "f"},
         "The capture \"f\" is text, which has columns, not channels: choose its value with "
         "--value-column instead of --channel."},
        {Of_Format(C::Channel_Not_There, "LeCroy waveform", {1, 2}),
         trc + "has 1 channel; channel 2 was asked for (--channel counts from 1)."},
        {Of_Format(C::Channel_Not_There, "WAV file", {2, 3}),
         wav + "has 2 channels; channel 3 was asked for (--channel counts from 1)."},
        {Of_Format(C::Samples_Cut_Short, "wav", {5, 9}),
         "The wav file \"f\" ends after 5 of the 9 samples its header declares: the file is cut "
         "short."},
        {Of_Format(C::Too_Few_Samples, "wav", {1, 2}),
         "The capture \"f\" (wav) holds 1 sample(s) in its channel 2; at least two are needed."},
        {Of_Format(C::Declares_No_Channels, "WAV file"), wav + "declares 0 channels."},
        {Of_Format(C::Declares_No_Sample_Rate, "sound file"),
         "The sound file \"f\" declares a sample rate of 0."},
        {Of_Format(C::Wav_Not_Riff_Wave, "WAV file"), wav + "does not start with RIFF....WAVE."},
        {Of_Format(C::Wav_Short_Ds64, "WAV file", {8}),
         wav + "has a ds64 chunk of 8 bytes; it holds at least 28."},
        {Of_Format(C::Wav_Fmt_Size, "WAV file", {8}),
         wav + "has a fmt chunk of 8 bytes; it holds 16 to 40."},
        {Of_Format(C::Wav_Extensible_Fmt_Short, "WAV file"),
         wav + "is WAVE_FORMAT_EXTENSIBLE, but its fmt chunk is short."},
        {Of_Format(C::Wav_Data_Before_Fmt, "WAV file"),
         wav + "has its data chunk before any fmt chunk."},
        {Of_Format(C::Wav_Sample_Format, "WAV file", {1, 12}),
         wav + "holds samples of format 1 with 12 bits; integers of 8, 16, 24 or 32 bits and "
               "floats of 32 or 64 bits are read."},
        {Of_Format(C::Wav_Frame_Size, "WAV file", {3, 1, 16, 2}),
         wav + "declares frames of 3 bytes, but 1 channels of 16 bits take 2."},
        {Of_Format(C::Wav_Rf64_Without_Ds64, "WAV file"),
         wav + "is an RF64 file without its ds64 chunk before its data."},
        {Of_Format(C::Wav_Cut_Short, "WAV file", {40, 4}),
         wav + "declares 40 samples in its data chunk, but the file holds only 4 after its "
               "header: it is cut short."},
        {sound_read, "The sound file \"f\" cannot be read: Bad format."},
        {sound_decode, "The sound file \"f\" cannot be decoded after 300 samples: Bad frame."},
        {Of_Format(C::Sound_Stream_Seek, "sound file", {}, {}, "a seek from the end"),
         "The sound file \"f\" comes through a pipe or a FIFO, and its format cannot be read as "
         "it streams: its decoder asked for a seek from the end. Save it to a file and read that "
         "(a WAV is read as it streams)."},
        {{.cause = C::Stream_Step_Back, .figures = {1024, 2097152}},
         "a step back to byte 1024 after byte 2097152"},
        {{.cause = C::Stream_Seek_From_End}, "a seek from the end, which a stream does not know"},
        {Of_Format(C::Trc_No_Descriptor, "LeCroy waveform"),
         trc + "has no WAVEDESC block in its first 64 bytes."},
        {Of_Format(C::Trc_Negative_Block, "LeCroy waveform"),
         trc + "declares a block of negative length in its WAVEDESC."},
        {Of_Format(C::Trc_Descriptor_Cut, "LeCroy waveform", {346}),
         trc + "declares a WAVEDESC of fewer than 346 bytes."},
        {Of_Format(C::Trc_Comm_Type, "LeCroy waveform", {5}),
         trc + "has COMM_TYPE 5; 0 (byte) or 1 (word) is read."},
        {Of_Format(C::Trc_Descriptor_Length, "LeCroy waveform", {100, 346}),
         trc + "declares a WAVEDESC of 100 bytes; it has at least 346."},
        {Of_Format(C::Trc_Gain_Not_Finite, "LeCroy waveform"),
         trc + "has a VERTICAL_GAIN or VERTICAL_OFFSET that is not a finite number."},
        {Of_Format(C::Trc_Interval_Not_Finite, "LeCroy waveform"),
         trc + "has a HORIZ_INTERVAL of 0 or a time that is not a finite number."},
        {Of_Format(C::Trc_Segments_Disagree, "LeCroy waveform", {4, 32}),
         trc + "declares 4 segments and a trigger-time block of 32 bytes, which do not agree."},
        {Of_Format(C::Trc_Trigger_Block_Too_Long, "LeCroy waveform", {64}),
         trc + "declares a trigger-time block of 64 bytes, more than the file holds."},
        {Of_Format(C::Trc_More_Segments_Than_Samples, "LeCroy waveform"),
         trc + "declares more segments than samples."},
        {Of_Format(C::Trc_Cut_Short, "LeCroy waveform", {6000, 827}),
         trc + "declares 6000 samples, but the file holds only 827 after its descriptor: it is "
               "cut short."},
        {Of_Format(C::Isf_No_Curve, "Tektronix waveform", {12267}),
         isf + "has no \":CURVE #\" block in its first 12267 bytes."},
        {Of_Format(C::Isf_Key_Missing, "Tektronix waveform", {}, "YMU"),
         isf + "has no YMU in its preamble."},
        {Of_Format(C::Isf_Key_Not_A_Number, "Tektronix waveform", {}, "XIN", "abc"),
         isf + "has XIN \"abc\", which is not a number."},
        {Of_Format(C::Isf_Byte_Count, "Tektronix waveform", {}, {}, "3"),
         isf + "has BYT_NR 3; 1 or 2 bytes a point are read."},
        {Of_Format(C::Isf_Encoding, "Tektronix waveform", {}, {}, "ASC"),
         isf + "has its curve in encoding ASC; binary (BIN) curves are read."},
        {Of_Format(C::Isf_Block_Digit, "Tektronix waveform", {}, {}, "x"),
         isf + "has a curve block header \"#x\"; a digit from 1 to 9 follows the #."},
        {Of_Format(C::Isf_Length_Not_A_Number, "Tektronix waveform", {}, {}, "12a00"),
         isf + "has a curve length \"12a00\" that is not a number."},
        {Of_Format(C::Isf_Zero_Increment, "Tektronix waveform"), isf + "has an XINCR of 0."},
        {Of_Format(C::Isf_Cut_Short, "Tektronix waveform", {6000, 1367}, "pairs"),
         isf + "declares a curve of 6000 pairs, but the file holds only 1367 after its preamble: "
               "it is cut short."},
        {Of_Format(C::Bin_Waveform_Count, "Keysight waveform file", {0}),
         bin + "declares 0 waveforms."},
        {Of_Format(C::Bin_Header_Size, "Keysight waveform file", {12, 2, 140}),
         bin + "has a header of 12 bytes for its waveform 2; it takes at least 140."},
        {Of_Format(C::Bin_Buffer_Count, "Keysight waveform file", {0, 1}),
         bin + "declares 0 data buffers for its waveform 1."},
        {Of_Format(C::Bin_Buffer_Header_Size, "Rigol waveform file", {8, 1, 12}),
         "The Rigol waveform file \"f\" has a buffer header of 8 bytes in its waveform 1; it "
         "takes 12."},
        {Of_Format(C::Bin_Buffer_Type, "Keysight waveform file", {5, 2, 1}),
         bin + "holds a buffer of type 5 with 2-byte points in its waveform 1; floats in volts "
               "(types 1 to 3, 4 or 8 bytes) are read."},
        {Of_Format(C::Bin_X_Increment, "Keysight waveform file", {2}),
         bin + "has an X increment of 0 or an X origin that is not a number in its waveform 2."},
        {Of_Format(C::Bin_Points_Disagree, "Keysight waveform file", {6000, 1, 5000}),
         bin + "declares 6000 points in its waveform 1 but a buffer of 5000."},
        {Of_Format(C::Bin_Cut_Short, "Keysight waveform file", {6000, 1, 459}),
         bin + "declares 6000 points in its waveform 1, but the file holds only 459 after their "
               "header: it is cut short."},
        {Of_Format(C::Siglent_Version, "Siglent waveform file"),
         sig + "has no version 2 or 4 in its first four bytes."},
        {Of_Format(C::Siglent_Data_Offset, "Siglent waveform file", {12}),
         sig + "gives its data's offset as 12, inside its header or beyond any header's end."},
        {Of_Format(C::Siglent_Magnitude, "Siglent waveform file", {20}, "time/div"),
         sig + "has a time/div of magnitude 20; magnitudes run from 0 (yocto) to 16 (yotta)."},
        {Of_Format(C::Siglent_Magnitude_Not_A_Number, "Siglent waveform file", {7}, "C1 offset"),
         sig + "has a C1 offset of magnitude 7 that is not a number; magnitudes run from 0 "
               "(yocto) to 16 (yotta)."},
        {Of_Format(C::Siglent_Channel_Flag, "Siglent waveform file", {2}, "C3"),
         sig + "has an on/off flag of 2 for C3; 0 or 1 was expected."},
        {Of_Format(C::Siglent_No_Channel_On, "Siglent waveform file"),
         sig + "has no analog channel on."},
        {Of_Format(C::Siglent_Width_Order, "Siglent waveform file", {2, 0}),
         sig + "has a data width of 2 and a byte order of 0; 0 or 1 each was expected."},
        {Of_Format(C::Siglent_No_Samples, "Siglent waveform file"),
         sig + "declares 0 samples for each channel."},
        {siglent_rate, sig + "has a sample rate of -2.500000; it must be above 0."},
        {siglent_vertical,
         sig + "has for C2 a volts/div of 0.500000, a probe factor of 10.000000 and 0 codes a "
               "division; each must be above 0."},
        {Of_Format(C::Siglent_Divisions, "Siglent waveform file", {0}),
         sig + "has 0 horizontal divisions; 1 to 100 were expected."},
        {Of_Format(C::Siglent_Cut_Short, "Siglent waveform file", {6000, 2, 16096, 6000}),
         sig + "declares 6000 samples for each of its 2 channels on (16096 bytes with its "
               "header), but holds 6000 bytes: it is cut short."},
        {Of_Format(C::Sigrok_Not_A_File, "sigrok session"),
         sr + "comes through a pipe or a device; a session (a zip) is read from a file."},
        {sr_zip, sr + "is not a zip that can be read: Not a zip archive."},
        {sr_damaged, sr + "has a damaged entry \"analog-1-1-1\": CRC error."},
        {Of_Format(C::Sigrok_Entry_Size, "sigrok session", {100, 60}, "analog-1-1-1"),
         sr + "has an entry \"analog-1-1-1\" that declares 100 bytes but holds 60."},
        {Of_Format(C::Sigrok_No_Metadata, "sigrok session"),
         sr + "has no \"metadata\" entry: it is a zip, but not a sigrok session."},
        {Of_Format(C::Sigrok_Metadata_Size, "sigrok session", {2000000}),
         sr + "has a \"metadata\" entry of 2000000 bytes; a session's is a few hundred."},
        {Of_Format(C::Sigrok_Metadata_Unread, "sigrok session"),
         sr + "has a \"metadata\" entry that cannot be read whole."},
        {Of_Format(C::Sigrok_No_Analog_Channel, "sigrok session"),
         sr + "has no analog channel in its metadata's [device 1]."},
        {Of_Format(C::Sigrok_Sample_Rate, "sigrok session", {}, {}, "0 Hz"),
         sr + "has a sample rate of \"0 Hz\" in its metadata; a rate above 0 (such as 1 MHz) is "
              "needed."},
        {Of_Format(C::Sigrok_No_Entry, "sigrok session", {1}, "analog-1-1-1"),
         sr + "has no entry \"analog-1-1-1\" for analog channel 1."},
        {sr_unopened, sr + "has an entry \"analog-1-1-2\" that cannot be opened: No such file."},
    };
    // Only the words are checked here. That an Analysis_Error hands on the same words and cause is
    // checked with the first table and does not depend on the format.
    for (const auto& c : cases) {
        EXPECT_EQ(Message_Of(c.failure), c.message);
    }
}

// These failures concern the options given, not a capture, so no case sets a file. The option's
// name is a value only where one cause serves several options, as in Option_Not_Whole; the other
// sentences have their options fixed in the words of the cause. Renaming an option therefore means
// changing both the catalogue and this table.
TEST(Message_Catalogue, WordsEachOptionProblemAsUsersKnowIt) {
    using C = Failure_Cause;
    // For Option_Not_Whole the two figures are the lowest and highest value allowed, both included
    // in the sentence as "from 0 to 16777216". For Option_Not_A_Number the part is the sample
    // number shown to the user, so each option can offer a fitting one.
    const struct {
        // Missing_Too_Many takes the missing teeth first and the wheel's places second: 9 of 10
        // leaves one tooth, below the 2 it asks for. Level_Outside_Thresholds takes the level and
        // then the two thresholds, so {9, 1, 4.5} says that 9 is not between 1 and 4.5. The
        // catalogue only words these numbers; the checks that compare them belong to the code that
        // raises the failure.
        Failure failure;
        // A plain pointer is enough in this table, as each expected message is one literal joined
        // by the compiler. The comparison below is still by content, because the other side is a
        // string object and not a second pointer.
        const char* message;
    } cases[] = {
        {{.cause = C::Option_Not_Whole,
          .name = "--header-lines",
          .field_text = "x",
          .figures = {0, 16777216}},
         "--header-lines \"x\" is not a whole number from 0 to 16777216."},
        {{.cause = C::Option_Not_A_Number, .name = "--start", .field_text = "abc", .part = "0.001"},
         "--start \"abc\" is not a number (expected digits with a period, such as 0.001)."},
        {{.cause = C::Separator_Unknown, .name = "--separator", .field_text = "|"},
         "--separator \"|\" is not one of ',' ';' tab space (or comma, semicolon)."},
        {{.cause = C::Time_Column_And_Interval},
         "--time-column and --sample-interval exclude each other: the times come either from a "
         "column or from the interval."},
        {{.cause = C::Start_Without_Interval},
         "--start needs --sample-interval (or --detect): it is the time of the first record."},
        {{.cause = C::Interval_Not_Above_Zero}, "--sample-interval must be above 0."},
        {{.cause = C::Decimal_Comma_With_Comma},
         "--decimal-comma needs another separator than the comma: give --separator ';', tab or "
         "space."},
        {{.cause = C::Holdoff_Below_Zero},
         "--holdoff must be a time of 0 or more (in the capture's unit of time)."},
        {{.cause = C::Max_Rate_Not_Above_Zero}, "--max-rate must be above 0."},
        {{.cause = C::Min_Rate_Below_Zero}, "--min-rate must be 0 or more."},
        {{.cause = C::Min_Rate_Not_Below_Max},
         "--min-rate must be below --max-rate: no rate could pass both."},
        {{.cause = C::Max_Step_Not_Above_Zero}, "--max-step must be a percentage above 0."},
        {{.cause = C::Step_Window_Below_One}, "--step-window must be 1 or more."},
        {{.cause = C::Pulses_Per_Rev_Below_One}, "--pulses-per-rev must be 1 or more."},
        {{.cause = C::Per_Revolution_Without_Pulses}, "--per-revolution needs --pulses-per-rev N."},
        {{.cause = C::Teeth_Without_Missing},
         "--teeth and --missing go together: a wheel of N places of which M have no tooth."},
        {{.cause = C::Teeth_Below_Two}, "--teeth must be 2 or more."},
        {{.cause = C::Missing_Below_One},
         "--missing must be 1 or more: the gap marks the revolution."},
        {{.cause = C::Missing_Too_Many, .figures = {9, 10}},
         "--missing must leave at least 2 teeth: 9 missing of 10 is too many."},
        {{.cause = C::Teeth_And_Pulses},
         "--teeth and --pulses-per-rev exclude each other: a wheel's gap marks its revolutions."},
        {{.cause = C::Level_Not_A_Number}, "--level must be a number."},
        {{.cause = C::Level_Without_Interpolate},
         "--level is the level of --crossing interpolate, which is not asked for."},
        {{.cause = C::Gap_Below_One},
         "--gap must be 1 or more: a gap is a step of more than that many usual sample "
         "intervals."},
        {{.cause = C::Duty_File_Without_Both_Edges},
         "--duty-file needs --both-edges: the periods' high and low times take both."},
        {{.cause = C::Histogram_Below_One}, "--histogram must be 1 or more bins."},
        {{.cause = C::Level_Outside_Thresholds, .values = {9, 1, 4.5}},
         "--level 9 lies outside the thresholds 1 and 4.5: a transition's window crosses only "
         "levels between them."},
        {{.cause = C::Both_Edges_Upside_Down},
         "--both-edges needs the lower threshold below the upper one: a value could otherwise "
         "stand beyond both, and a rising and a falling transition share a window."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message_Of(c.failure), c.message);
    }
}

// The doubts a layout guess names, in the words the guess's reason and kiravo-cli give them.
TEST(Message_Catalogue, WordsEachDoubtOfALayoutGuess) {
    using C = Failure_Cause;
    // The Doubt_ causes give phrases with a small first letter and no full stop, ready to be set
    // into a longer reason. The two Unsure_ causes give whole sentences that start with "Not
    // sure:" and stand alone. A new cause has to follow the form of its group, or the joined text
    // reads wrongly.
    const struct {
        // The figures also steer the wording. Doubt_Odd_Line takes the first odd line and how many
        // more there are: {21, 0} leaves out the tail, and {4, 3} adds "(nor do 3 more lines)".
        // Doubt_Counts_From_Zero uses its one figure twice, once for the column it doubts and once
        // in the option it suggests, so 2 gives both "column 2" and "--time-column 2".
        Failure failure;
        // Doubt_Other_Separator puts "a" before the part, so the part is a bare noun such as
        // "semicolon" or "tab". Where several columns are in doubt, the part is the list already
        // joined, "1, 2", and the catalogue only adds the words around it.
        const char* message;
    } cases[] = {
        {{.cause = C::Doubt_Columns_Rise, .part = "1, 2"},
         "columns 1, 2 all rise; took the first for the time"},
        {{.cause = C::Doubt_Columns_Rise_With_Repeats, .part = "1, 3"},
         "columns 1, 3 all rise with repeats; took the first for the time"},
        {{.cause = C::Doubt_Index_Without_Interval, .part = "column 1 (\"n\")"},
         "column 1 (\"n\") counts samples and no header line states the sample interval: give it "
         "(--sample-interval S)"},
        {{.cause = C::Doubt_No_Time_Without_Interval},
         "no column rises, so there is no time column, and no header line states the sample "
         "interval: give it (--sample-interval S)"},
        {{.cause = C::Doubt_No_Value_Column}, "no column is left for the value"},
        {{.cause = C::Doubt_Counts_From_Zero, .figures = {2}},
         "column 2 counts 0, 1, 2, ... and may number the samples rather than time them: give "
         "--time-column 2 if it is the time, or the sample interval"},
        {{.cause = C::Doubt_Other_Separator, .part = "semicolon", .figures = {3}},
         "a semicolon reads as many lines (3 columns)"},
        {{.cause = C::Doubt_Other_Separator_Decimal_Comma, .part = "tab", .figures = {2}},
         "a tab with decimal commas reads as many lines (2 columns)"},
        {{.cause = C::Doubt_Few_Lines, .figures = {2}}, "only 2 line(s) of numbers"},
        {{.cause = C::Doubt_Odd_Line, .figures = {21, 0}},
         "line 21 does not hold numbers in the columns of the lines around it"},
        {{.cause = C::Doubt_Odd_Line, .figures = {4, 3}},
         "line 4 does not hold numbers in the columns of the lines around it (nor do 3 more "
         "lines)"},
        {{.cause = C::Doubt_Quotes, .figures = {1}},
         "line 1 holds quotes that the reading takes otherwise than they look"},
        {{.cause = C::Unsure_Utf16},
         "Not sure: the file is UTF-16 text (it starts with a UTF-16 byte order mark), which "
         "cannot be read."},
        {{.cause = C::Unsure_No_Numbers, .figures = {64}},
         "Not sure: no line of numbers in the first 64 KiB, so the layout cannot be guessed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message_Of(c.failure), c.message);
    }
}

// A cause added without its words in the catalogue would give an empty message.
TEST(Message_Catalogue, WordsEveryCause) {
    // The walk starts just after Worded, because that cause has no words of its own: its message
    // is the text the failure holds, which would be empty here. It includes Last, so a new cause
    // is reached only if it is declared after Worded and no later than Last. The enumerators also
    // have to run without gaps, since each integer between the two is cast to a cause and must
    // have words.
    for (int i = static_cast<int>(Failure_Cause::Worded) + 1;
         i <= static_cast<int>(Failure_Cause::Last); ++i) {
        // Only the cause and a file name are set, even for causes that normally take figures,
        // values or a part. The catalogue must therefore cope with counts of 0 and empty texts,
        // and still return words. The exact words for real values are the matter of the tables
        // above.
        const Failure failure{.cause = static_cast<Failure_Cause>(i), .file = "f"};
        // An empty message says nothing about which cause gave it, so the number is added to the
        // output. Counting from Worded in the enumeration finds the cause that has no words yet.
        EXPECT_FALSE(Message_Of(failure).empty()) << "cause " << i;
    }
}

// The markers are the joiner's to fill once: a capture's own text that holds one stays as it is.
// A failure found by the reading reaches the caller with its place as values and its text as
// the users know it.
TEST(Failure_Place, ARecordThatFailsTellsItsFileRecordAndLine) {
    Temp_Folder folder;
    const std::string path =
        folder.Write("short.txt", "time,value\nsecond line\n0,0\n0.01,0\n0.02\n");
    // Only the way records are laid out and the number of header lines are set. The rest stays at
    // the defaults, which must split at commas and take the value from column 2, as the expected
    // message shows.
    Run_Options options;
    options.layout.records = Layout::Records::Lines;
    options.layout.header_lines = 2;
    test::Recording_Host host;
    try {
        Extract_Transitions(path, Run_Settings{}, host, options);
        // Reached only if the reading returns normally. FAIL ends the test at once without
        // throwing, so a missing exception cannot pass unseen. An exception of another type is not
        // caught here, and the test framework reports it as a failure.
        FAIL() << "the third record has no value";
    } catch (const Analysis_Error& error) {
        // The kind is the broad class of the failure and the cause is the exact reason. The cause
        // is not compared directly here, but the sentence checked next is the one the first table
        // gives for Line_Too_Few_Columns.
        EXPECT_EQ(error.kind(), Analysis_Error::Kind::Bad_Record);
        EXPECT_EQ(std::string(error.what()),
                  "Line 5 of \"" + path + "\" has 1 column; the value is expected in column 2.");
        EXPECT_EQ(error.failure().file, path);
        EXPECT_EQ(error.failure().line, 5);
        EXPECT_EQ(error.failure().record, 3);
        // The failure goes out by two ways: the host is told of it, and the exception reaches the
        // caller. Both must give the same kind, so that a program watching the host and one
        // catching the exception agree.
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
    // The separator must be given, as the file uses semicolons and the test above reads commas
    // without setting one.
    options.layout.separator = ';';
    test::Recording_Host host;
    try {
        Extract_Transitions(path, Run_Settings{}, host, options);
        FAIL() << "the third record's value is not a number";
    } catch (const Analysis_Error& error) {
        const Failure& failure = error.failure();
        // A field must be a number as a whole. "5 V" starts with a digit, but the unit after it
        // makes it fail instead of being read as 5.
        EXPECT_EQ(failure.cause, Failure_Cause::Line_Not_A_Number);
        EXPECT_EQ(failure.file, path);
        EXPECT_EQ(failure.record, 3);
        EXPECT_EQ(failure.line, 5);
        EXPECT_EQ(failure.column, 2);
        EXPECT_EQ(failure.name, "value");
        // The field is kept as it stands in the file, with its inner space and its unit, so that
        // the user can search for it.
        EXPECT_EQ(failure.field_text, "5 V");
        // The flag tells an offset that was set from one that was not, since 0 is also a real
        // place in a file: its first byte.
        EXPECT_TRUE(failure.has_byte_offset);
        EXPECT_EQ(failure.byte_offset, 19U);
        // The sentence gives the line, the column and the field, but neither the record nor the
        // byte offset, although the failure holds both. A caller who needs those has to take them
        // from failure().
        EXPECT_EQ(std::string(error.what()), "Line 5 of \"" + path +
                                                 "\", column 2 (the value) holds \"5 V\", which "
                                                 "is not a number.");
    }
}

}  // namespace
}  // namespace kiravo
