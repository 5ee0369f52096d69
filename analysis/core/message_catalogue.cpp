#include "analysis/core/message_catalogue.h"

#include <string_view>

#include "analysis/core/catalogue_sections.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

std::string Quoted(const std::string& file) {
    return "\"" + file + "\"";
}

// The shortest text that reads back as the same value, as the rate file writes it.
std::string Number_Text(double value) {
    char text[Max_Number_Text];
    return std::string(text, Write_Number_Text(value, text));
}

// Whole MiB from 1 MiB on, else KiB: a figure a user can compare with what is free.
std::string Amount(std::uint64_t bytes) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    if (bytes >= MiB) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string((bytes + 1023) >> 10) + " KiB";
}

// A field's text as a message shows it: control bytes written as \xNN, since a NUL would end
// the message where it stands and a line end would break it; a long field by its start.
std::string Field_Shown(std::string_view text) {
    constexpr std::size_t Shown = 40;
    std::string shown = "\"";
    for (const char c : text.substr(0, Shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr char Hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 15U];
        } else {
            shown += c;
        }
    }
    if (text.size() > Shown) shown += "...";
    return shown + "\"";
}

// Where a failing field of the capture is: a record by its number, a line by its number and
// the field's column.
std::string Field_Place(const Failure& failure, bool by_line) {
    if (by_line) {
        return "Line " + std::to_string(failure.line) + " of " + Quoted(failure.file) +
               ", column " + std::to_string(failure.column);
    }
    return "Record " + std::to_string(failure.record) + " of " + Quoted(failure.file);
}

// The failures of the capture's text.
std::string Capture_Text_Message(const Failure& failure) {
    const std::string file = Quoted(failure.file);
    const std::string line = "Line " + std::to_string(failure.line) + " of " + file;
    const std::string byte_offset = std::to_string(failure.byte_offset);
    switch (failure.cause) {
        case Failure_Cause::Capture_Is_Utf16:
            return "The capture file " + file +
                   " is UTF-16 text (it starts with a UTF-16 byte order mark): save it as UTF-8 "
                   "or ASCII text and open it again.";
        case Failure_Cause::Record_Not_A_Number:
        case Failure_Cause::Line_Not_A_Number:
            return Field_Place(failure, failure.cause == Failure_Cause::Line_Not_A_Number) +
                   " (the " + failure.name + ") holds " +
                   (failure.field_text.empty() ? std::string("nothing")
                                               : Field_Shown(failure.field_text)) +
                   ", which is not a number.";
        case Failure_Cause::Record_Number_Beyond_Range:
        case Failure_Cause::Line_Number_Beyond_Range:
            return Field_Place(failure, failure.cause == Failure_Cause::Line_Number_Beyond_Range) +
                   ": the " + failure.name + " " + Field_Shown(failure.field_text) +
                   " at byte offset " + byte_offset + " is beyond the range of a 64-bit number.";
        case Failure_Cause::Record_Number_Too_Long:
        case Failure_Cause::Line_Number_Too_Long:
            return Field_Place(failure, failure.cause == Failure_Cause::Line_Number_Too_Long) +
                   ": the " + failure.name + " field at byte offset " + byte_offset +
                   " is a number more than 1 MiB long.";
        case Failure_Cause::Header_Line_Too_Long:
            return "A header line of " + file +
                   " is longer than 1 MiB: is the number of header lines right?";
        case Failure_Cause::Line_Too_Long:
            return line + " is longer than 1 MiB: is the separator right?";
        case Failure_Cause::Line_Too_Few_Columns:
            return line + " has " + std::to_string(failure.count) +
                   (failure.count == 1 ? " column" : " columns") + "; the " + failure.name +
                   " is expected in column " + std::to_string(failure.expected) + ".";
        default:
            return failure.text;
    }
}

}  // namespace

std::string Message_Of(const Failure& failure) {
    const std::string file = Quoted(failure.file);
    switch (failure.cause) {
        case Failure_Cause::Worded:
            return failure.text;
        case Failure_Cause::Cannot_Open:
            return "Cannot open the capture file " + file + ": " + failure.system_text + ".";
        case Failure_Cause::Is_A_Folder:
            return file + " is a folder, not a capture file.";
        case Failure_Cause::Cannot_Read:
            return "Cannot read the capture file " + file + " at byte offset " +
                   std::to_string(failure.byte_offset) + ": " + failure.system_text + ".";
        case Failure_Cause::Rewritten_While_Read:
            return "The capture file " + file +
                   " was changed while it was read (it was written again: its time of change "
                   "is not what it was when the run opened it), so what was read may mix its "
                   "old and new contents. Run it again.";
        case Failure_Cause::Shortened_While_Read:
            return "The capture file " + file + " became shorter while it was read" +
                   (failure.has_byte_offset
                        ? " (at byte offset " + std::to_string(failure.byte_offset) + ")"
                        : std::string()) +
                   ". Run it again.";
        case Failure_Cause::Reading_Stopped_Short:
            return "The reading of " + file + " stopped short at byte offset " +
                   std::to_string(failure.byte_offset) + ".";
        case Failure_Cause::Out_Of_Memory:
            return "Not enough memory to read " + file +
                   (failure.bytes_needed > 0 ? " (" + Amount(failure.bytes_needed) + " needed)"
                                             : std::string()) +
                   ".";
        case Failure_Cause::Cancelled:
            return "Cancelled";
        case Failure_Cause::Header_Fields_Cut_Short:
            return "The capture file " + file + " ends inside its header: it holds only " +
                   std::to_string(failure.count) + " of the " + std::to_string(failure.expected) +
                   " header fields. A capture starts with " + std::to_string(failure.expected) +
                   " header fields, then time,value records.";
        case Failure_Cause::Header_Lines_Cut_Short:
            return "The capture file " + file + " ends inside its header: it has only " +
                   std::to_string(failure.count) + " of the " + std::to_string(failure.expected) +
                   " header lines its layout gives.";
        case Failure_Cause::Record_Without_Value:
            return "The capture file " + file + " ends in the middle of record " +
                   std::to_string(failure.record) + ": its time has no value after it.";
        case Failure_Cause::Too_Few_Records_After_Fields:
        case Failure_Cause::Too_Few_Records_After_Lines:
            return "The capture file " + file + " holds " + std::to_string(failure.count) +
                   " record(s) after its " + std::to_string(failure.expected) +
                   (failure.cause == Failure_Cause::Too_Few_Records_After_Fields
                        ? " header fields"
                        : " header lines") +
                   "; at least two time,value records are needed.";
        case Failure_Cause::Cannot_Create_Rate_File:
            return "Cannot create the rate file " + file + ": " + failure.system_text +
                   ". Choose a capture in a folder you can write to, or clear \"Generate "
                   "*_out.csv\".";
        case Failure_Cause::Rate_File_Is_The_Capture:
        case Failure_Cause::Rate_File_Links_To_The_Capture:
            return "The rate file " + file + " is " +
                   (failure.cause == Failure_Cause::Rate_File_Links_To_The_Capture ? "a link to "
                                                                                   : "") +
                   "the capture file itself: writing it would destroy the capture. Choose "
                   "another place for the rate file.";
        case Failure_Cause::Rate_File_Is_A_Link:
            return "The rate file " + file +
                   " is a symbolic link. Kiravo writes rate files only as files of their own, so "
                   "that a link cannot make it replace another file: remove the link, or clear "
                   "\"Generate *_out.csv\".";
        case Failure_Cause::Rate_File_Is_Not_A_File:
            return "The rate file " + file + " is " + failure.place_kind +
                   ". Kiravo writes rate files only as files of their own: choose another path "
                   "for the rate file.";
        case Failure_Cause::Cannot_Write_Rate_File:
            return "Cannot write to the rate file " + file + ": " + failure.system_text +
                   ". Its first " + std::to_string(failure.count) + " lines are complete.";
        case Failure_Cause::Transitions_At_Same_Time:
            return "Transitions " + std::to_string(failure.transition - 1) + " and " +
                   std::to_string(failure.transition) + " of " + file + " are both at time " +
                   Number_Text(failure.time) + " (the second found at record " +
                   std::to_string(failure.record) +
                   "): the interval between them is zero, so no rate can be computed. Check the "
                   "capture's time column.";
        case Failure_Cause::Rate_Beyond_Range:
            return "The rate of transition " + std::to_string(failure.transition) + " of " + file +
                   " (time " + Number_Text(failure.time) + ", found at record " +
                   std::to_string(failure.record) +
                   ") is beyond the range of a 64-bit number: the interval since transition " +
                   std::to_string(failure.transition - 1) + " (time " +
                   Number_Text(failure.earlier_time) + ") is only " +
                   Number_Text(failure.interval) + ".";
        case Failure_Cause::Interval_Beyond_Range:
            return "The interval between transitions " + std::to_string(failure.transition - 1) +
                   " (time " + Number_Text(failure.earlier_time) + ") and " +
                   std::to_string(failure.transition) + " (time " + Number_Text(failure.time) +
                   ", found at record " + std::to_string(failure.record) + ") of " + file +
                   " is beyond the range of a 64-bit number.";
        case Failure_Cause::Transition_Time_Beyond_Range:
            return "The time of transition " + std::to_string(failure.transition) + " of " + file +
                   " (found at record " + std::to_string(failure.record) +
                   "), the start time plus the sample interval times the records before it, is "
                   "beyond the range of a 64-bit number.";
        case Failure_Cause::Setting_Not_A_Number:
        case Failure_Cause::Setting_Beyond_Range:
            return "The " + failure.name + " " + Quoted(failure.field_text) + " " +
                   (failure.cause == Failure_Cause::Setting_Beyond_Range
                        ? "is beyond the range of a 64-bit number."
                        : "is not a number.") +
                   " Type a number such as 30, 2.5 or 1e-3.";
        case Failure_Cause::Output_Cannot_Be_Created:
        case Failure_Cause::Output_Cannot_Be_Emptied:
        case Failure_Cause::Output_Cannot_Be_Written: {
            const char* doing = failure.cause == Failure_Cause::Output_Cannot_Be_Created ? "created"
                                : failure.cause == Failure_Cause::Output_Cannot_Be_Emptied
                                    ? "emptied"
                                    : "written";
            return "The " + failure.name + " " + file + " cannot be " + doing + ": " +
                   failure.system_text + ".";
        }
        case Failure_Cause::Output_Is_The_Capture:
            return "The " + failure.name + " " + file +
                   " is the capture file itself: writing it would destroy the capture. Choose "
                   "another place for it.";
        case Failure_Cause::Not_Read_Again:
            return file + " is not a regular file: it cannot be read again.";
        case Failure_Cause::Cannot_Finish_Rate_File:
            return "Cannot finish the rate file " + file + ": " + failure.system_text +
                   ". The file there is left as it was.";
        case Failure_Cause::Capture_Is_Utf16:
        case Failure_Cause::Record_Not_A_Number:
        case Failure_Cause::Line_Not_A_Number:
        case Failure_Cause::Record_Number_Beyond_Range:
        case Failure_Cause::Line_Number_Beyond_Range:
        case Failure_Cause::Record_Number_Too_Long:
        case Failure_Cause::Line_Number_Too_Long:
        case Failure_Cause::Header_Line_Too_Long:
        case Failure_Cause::Line_Too_Long:
        case Failure_Cause::Line_Too_Few_Columns:
            return Capture_Text_Message(failure);
        default:
            return Source_Message_Of(failure);
    }
}

}  // namespace kiravo
