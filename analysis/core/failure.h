#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kiravo {

// What went wrong, one cause per wording of the message catalogue (message_catalogue.h).
// `Worded` is a failure whose finder still words it itself: its text is in Failure::text.
enum class Failure_Cause {
    Worded,
    Cannot_Open,            // file, system_text
    Is_A_Folder,            // file
    Cannot_Read,            // file, byte_offset, system_text
    Rewritten_While_Read,   // file
    Shortened_While_Read,   // file, and byte_offset where it was found
    Reading_Stopped_Short,  // file, byte_offset: a fault of ours
    Out_Of_Memory,          // file, and bytes_needed where known
    Cancelled,
    Header_Fields_Cut_Short,         // file, count of header fields read, expected
    Header_Lines_Cut_Short,          // file, count of header lines read, expected
    Record_Without_Value,            // file, record
    Too_Few_Records_After_Fields,    // file, count of records, expected: header fields
    Too_Few_Records_After_Lines,     // file, count of records, expected: header lines
    Cannot_Create_Rate_File,         // file, system_text
    Rate_File_Is_The_Capture,        // file
    Rate_File_Links_To_The_Capture,  // file
    Rate_File_Is_A_Link,             // file
    Rate_File_Is_Not_A_File,         // file, place_kind
    Cannot_Write_Rate_File,          // file, system_text, count of its complete lines
    Cannot_Finish_Rate_File,         // file, system_text
    // Of a transition: file, the record that found it, transition, time, and as each says
    Transitions_At_Same_Time,  // the second of the two
    Rate_Beyond_Range,         // earlier_time, interval
    Interval_Beyond_Range,     // earlier_time
    Transition_Time_Beyond_Range,
    Setting_Not_A_Number,      // name of the setting, field_text: what was typed
    Setting_Beyond_Range,      // name, field_text
    Output_Cannot_Be_Created,  // name of the output ("duty file"), file, system_text
    Output_Cannot_Be_Emptied,  // name, file, system_text
    Output_Cannot_Be_Written,  // name, file, system_text
    Output_Is_The_Capture,     // name, file
    Not_Read_Again,            // file: a stream, whose records cannot be read a second time

    // Of a capture read by its format (a sound file, a scope's waveform, a sigrok session):
    // file; name, the kind of file as its message calls it ("WAV file"); figures, in the order
    // the message gives them; part, the part or entry of the file the message names.
    Not_Regular_For_Description,  // file
    File_Ends_Inside,             // part; figures: bytes it has, bytes the part needs
    Named_As_Another_Format,      // name: the format of its name; part: that of its content
    Text_Has_No_Channels,
    Channel_Not_There,  // figures: its channels, the channel asked for
    Samples_Cut_Short,  // name: the format; figures: samples there, samples declared
    Too_Few_Samples,    // name: the format; figures: samples, channel
    Declares_No_Channels,
    Declares_No_Sample_Rate,
    Wav_Not_Riff_Wave,
    Wav_Short_Ds64,  // figures: its bytes
    Wav_Fmt_Size,    // figures: its bytes
    Wav_Extensible_Fmt_Short,
    Wav_Data_Before_Fmt,
    Wav_Sample_Format,  // figures: format tag, bits
    Wav_Frame_Size,     // figures: frame bytes, channels, bits, the bytes they take
    Wav_Rf64_Without_Ds64,
    Wav_Cut_Short,            // figures: samples declared, samples there
    Sound_Cannot_Be_Read,     // system_text: the decoder's words
    Sound_Cannot_Be_Decoded,  // figures: samples read; system_text
    Sound_Stream_Seek,        // field_text: what the decoder asked the stream for
    Stream_Step_Back,         // figures: the byte asked for, the bytes streamed: a phrase
    Stream_Seek_From_End,     // a phrase, for Sound_Stream_Seek's field_text
    Trc_No_Descriptor,
    Trc_Negative_Block,
    Trc_Descriptor_Cut,     // figures: the least bytes of a descriptor
    Trc_Comm_Type,          // figures: COMM_TYPE
    Trc_Descriptor_Length,  // figures: its length, the least
    Trc_Gain_Not_Finite,
    Trc_Interval_Not_Finite,
    Trc_Segments_Disagree,       // figures: segments, trigger-time bytes
    Trc_Trigger_Block_Too_Long,  // figures: trigger-time bytes
    Trc_More_Segments_Than_Samples,
    Trc_Cut_Short,            // figures: samples declared, samples there
    Isf_No_Curve,             // figures: bytes looked at
    Isf_Key_Missing,          // part: the key
    Isf_Key_Not_A_Number,     // part: the key; field_text: its value
    Isf_Byte_Count,           // field_text: BYT_NR's value
    Isf_Encoding,             // field_text: the encoding
    Isf_Block_Digit,          // field_text: the character after the #
    Isf_Length_Not_A_Number,  // field_text: the length as written
    Isf_Zero_Increment,
    Isf_Cut_Short,           // part: "points" or "pairs"; figures: declared, there
    Bin_Waveform_Count,      // figures: waveforms
    Bin_Header_Size,         // figures: its bytes, waveform, the least bytes
    Bin_Buffer_Count,        // figures: buffers, waveform
    Bin_Buffer_Header_Size,  // figures: its bytes, waveform, the bytes it takes
    Bin_Buffer_Type,         // figures: type, bytes a point, waveform
    Bin_X_Increment,         // figures: waveform
    Bin_Points_Disagree,     // figures: points declared, waveform, points of the buffer
    Bin_Cut_Short,           // figures: points declared, waveform, points there
    Siglent_Version,
    Siglent_Data_Offset,             // figures: the offset
    Siglent_Magnitude,               // part: the value's name; figures: the magnitude
    Siglent_Magnitude_Not_A_Number,  // as Siglent_Magnitude, of a value that is not finite
    Siglent_Channel_Flag,            // part: the channel; figures: the flag
    Siglent_No_Channel_On,
    Siglent_Width_Order,  // figures: width code, byte order code
    Siglent_No_Samples,
    Siglent_Sample_Rate,  // values: the rate
    Siglent_Vertical,     // part: the channel; values: volts/div, probe; figures: codes
    Siglent_Divisions,    // figures: divisions
    Siglent_Cut_Short,    // figures: samples, channels on, bytes needed, bytes held
    Sigrok_Not_A_File,
    Sigrok_Not_A_Zip,      // system_text: the zip reader's words
    Sigrok_Damaged_Entry,  // part: the entry; system_text
    Sigrok_Entry_Size,     // part: the entry; figures: bytes declared, bytes held
    Sigrok_No_Metadata,
    Sigrok_Metadata_Size,  // figures: its bytes
    Sigrok_Metadata_Unread,
    Sigrok_No_Analog_Channel,
    Sigrok_Sample_Rate,     // field_text: the rate as written
    Sigrok_No_Entry,        // part: the entry; figures: the channel
    Sigrok_Entry_Unopened,  // part: the entry; system_text

    // Of the options a layout or the measurements are given by: name, the option as written
    // ("--header-lines"), and field_text, the text it was given, where the message names them.
    Option_Not_Whole,     // figures: the least and the most it may be
    Option_Not_A_Number,  // part: a number to show as an example ("0.001")
    Separator_Unknown,
    Time_Column_And_Interval,
    Start_Without_Interval,
    Interval_Not_Above_Zero,
    Decimal_Comma_With_Comma,
    Holdoff_Below_Zero,
    Max_Rate_Not_Above_Zero,
    Min_Rate_Below_Zero,
    Min_Rate_Not_Below_Max,
    Max_Step_Not_Above_Zero,
    Step_Window_Below_One,
    Pulses_Per_Rev_Below_One,
    Per_Revolution_Without_Pulses,
    Teeth_Without_Missing,
    Teeth_Below_Two,
    Missing_Below_One,
    Missing_Too_Many,  // figures: missing, teeth
    Teeth_And_Pulses,
    Level_Not_A_Number,
    Level_Without_Interpolate,
    Gap_Below_One,
    Duty_File_Without_Both_Edges,
    Histogram_Below_One,
    Level_Outside_Thresholds,  // values: the level, the lower and the upper threshold
    Both_Edges_Upside_Down,

    // Of a layout guessed without being sure: each is a doubt the guess names, or why no
    // guess is made at all.
    Doubt_Columns_Rise,               // part: the columns, as a list
    Doubt_Columns_Rise_With_Repeats,  // part: the columns
    Doubt_Index_Without_Interval,     // part: the counting column, as the guess names it
    Doubt_No_Time_Without_Interval,
    Doubt_No_Value_Column,
    Doubt_Counts_From_Zero,               // figures: the column
    Doubt_Other_Separator,                // part: the separator's name; figures: its columns
    Doubt_Other_Separator_Decimal_Comma,  // as Doubt_Other_Separator, with decimal commas
    Doubt_Few_Lines,                      // figures: lines of numbers
    Doubt_Odd_Line,                       // figures: the line, how many more lines are odd
    Doubt_Quotes,                         // figures: the line
    Unsure_Utf16,
    Unsure_No_Numbers,  // figures: KiB looked at
    // Of the capture's text, found by its reading. A failing field's `name` is "time" or
    // "value"; a record's place is its record, a line's its line and column.
    Capture_Is_Utf16,             // file
    Record_Not_A_Number,          // file, record, name, field_text
    Line_Not_A_Number,            // file, line, column, name, field_text
    Record_Number_Beyond_Range,   // file, record, name, field_text, byte_offset
    Line_Number_Beyond_Range,     // file, line, column, name, field_text, byte_offset
    Record_Number_Too_Long,       // file, record, name, byte_offset: a number more than 1 MiB long
    Line_Number_Too_Long,         // file, line, column, name, byte_offset
    Header_Line_Too_Long,         // file
    Line_Too_Long,                // file, line
    Line_Too_Few_Columns,         // file, line, count: its columns; name: the field missing,
                                  // expected: the column it is expected in
    Last = Line_Too_Few_Columns,  // a new cause goes before this line
};

// A failure as the code that finds it knows it: its cause and its place, each part there where
// it is known (a record, line or column of 0 is not known). Worded for the user by
// Message_Of in the message catalogue, the same for the window, kiravo-cli and kiravo-bench.
struct Failure {
    Failure_Cause cause = Failure_Cause::Worded;
    std::string file{};
    std::string name{};        // what the failing setting or output is called
    std::int64_t record = 0;   // from 1
    std::int64_t line = 0;     // from 1, header lines counted
    int column = 0;            // from 1
    std::string field_text{};  // the field as the capture holds it
    std::uint64_t byte_offset = 0;
    bool has_byte_offset = false;
    std::uint64_t bytes_needed = 0;         // 0: not known
    std::int64_t count = 0;                 // what the cause counts (see the cause)
    std::int64_t expected = 0;              // what it should have been
    std::string place_kind{};               // what stands where a file was to go ("a folder", ...)
    std::int64_t transition = 0;            // a transition's number, from 1
    double time = 0.0;                      // its time
    double earlier_time = 0.0;              // the time of the transition before it
    double interval = 0.0;                  // between the two
    std::string system_text{};              // the system's words for its error (strerror)
    std::string text{};                     // Worded: the message as its finder gave it
    std::string part{};                     // the part of a file, or the key or entry, it names
    std::array<std::int64_t, 4> figures{};  // the numbers the cause names, in its order
    std::array<double, 3> values{};         // the same, of numbers that are not whole
};

// A failure's figures from numbers of any integer type, in the order its cause names them.
template <class... Numbers>
std::array<std::int64_t, 4> Figures_Of(Numbers... numbers) {
    static_assert(sizeof...(Numbers) <= 4);
    return {static_cast<std::int64_t>(numbers)...};
}

}  // namespace kiravo
