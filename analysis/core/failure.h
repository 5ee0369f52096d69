#pragma once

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
    // Of the capture's text, found by its reading. A failing field's `name` is "time" or
    // "value"; a record's place is its record, a line's its line and column.
    Capture_Is_Utf16,            // file
    Record_Not_A_Number,         // file, record, name, field_text
    Line_Not_A_Number,           // file, line, column, name, field_text
    Record_Number_Beyond_Range,  // file, record, name, field_text, byte_offset
    Line_Number_Beyond_Range,    // file, line, column, name, field_text, byte_offset
    Record_Number_Too_Long,      // file, record, name, byte_offset: a number more than 1 MiB long
    Line_Number_Too_Long,        // file, line, column, name, byte_offset
    Header_Line_Too_Long,        // file
    Line_Too_Long,               // file, line
    Line_Too_Few_Columns,        // file, line, count: its columns; name: the field missing,
                                 // expected: the column it is expected in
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
    std::uint64_t bytes_needed = 0;  // 0: not known
    std::int64_t count = 0;          // what the cause counts (see the cause)
    std::int64_t expected = 0;       // what it should have been
    std::string place_kind{};        // what stands where a file was to go ("a folder", ...)
    std::int64_t transition = 0;     // a transition's number, from 1
    double time = 0.0;               // its time
    double earlier_time = 0.0;       // the time of the transition before it
    double interval = 0.0;           // between the two
    std::string system_text{};       // the system's words for its error (strerror)
    std::string text{};              // Worded: the message as its finder gave it
};

}  // namespace kiravo
