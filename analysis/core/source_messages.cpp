#include "analysis/core/catalogue_sections.h"

#include <string>

namespace kiravo {

namespace {

std::string Figure(const Failure& failure, std::size_t i) {
    return std::to_string(failure.figures.at(i));
}

// "The WAV file "a.wav" ": how the message of a format's own failure begins.
std::string Opening(const Failure& failure) {
    return "The " + failure.name + " \"" + failure.file + "\" ";
}

// What a header of a sound file or a waveform says that cannot be read, after its opening.
std::string Header_Fault(const Failure& failure) {
    switch (failure.cause) {
        case Failure_Cause::Declares_No_Channels:
            return "declares 0 channels.";
        case Failure_Cause::Declares_No_Sample_Rate:
            return "declares a sample rate of 0.";
        case Failure_Cause::Wav_Not_Riff_Wave:
            return "does not start with RIFF....WAVE.";
        case Failure_Cause::Wav_Short_Ds64:
            return "has a ds64 chunk of " + Figure(failure, 0) + " bytes; it holds at least 28.";
        case Failure_Cause::Wav_Fmt_Size:
            return "has a fmt chunk of " + Figure(failure, 0) + " bytes; it holds 16 to 40.";
        case Failure_Cause::Wav_Extensible_Fmt_Short:
            return "is WAVE_FORMAT_EXTENSIBLE, but its fmt chunk is short.";
        case Failure_Cause::Wav_Data_Before_Fmt:
            return "has its data chunk before any fmt chunk.";
        case Failure_Cause::Wav_Sample_Format:
            return "holds samples of format " + Figure(failure, 0) + " with " + Figure(failure, 1) +
                   " bits; integers of 8, 16, 24 or 32 bits and floats of 32 or 64 bits are read.";
        case Failure_Cause::Wav_Frame_Size:
            return "declares frames of " + Figure(failure, 0) + " bytes, but " +
                   Figure(failure, 1) + " channels of " + Figure(failure, 2) + " bits take " +
                   Figure(failure, 3) + ".";
        case Failure_Cause::Wav_Rf64_Without_Ds64:
            return "is an RF64 file without its ds64 chunk before its data.";
        case Failure_Cause::Wav_Cut_Short:
            return "declares " + Figure(failure, 0) +
                   " samples in its data chunk, but the file holds only " + Figure(failure, 1) +
                   " after its header: it is cut short.";
        case Failure_Cause::Sound_Cannot_Be_Read:
            return "cannot be read: " + failure.system_text + ".";
        case Failure_Cause::Sound_Cannot_Be_Decoded:
            return "cannot be decoded after " + Figure(failure, 0) +
                   " samples: " + failure.system_text + ".";
        case Failure_Cause::Sound_Stream_Seek:
            return "comes through a pipe or a FIFO, and its format cannot be read as it streams: "
                   "its decoder asked for " +
                   failure.field_text +
                   ". Save it to a file and read that (a WAV is read as it streams).";
        default:
            return {};
    }
}

std::string Lecroy_Fault(const Failure& failure) {
    switch (failure.cause) {
        case Failure_Cause::Trc_No_Descriptor:
            return "has no WAVEDESC block in its first 64 bytes.";
        case Failure_Cause::Trc_Negative_Block:
            return "declares a block of negative length in its WAVEDESC.";
        case Failure_Cause::Trc_Descriptor_Cut:
            return "declares a WAVEDESC of fewer than " + Figure(failure, 0) + " bytes.";
        case Failure_Cause::Trc_Comm_Type:
            return "has COMM_TYPE " + Figure(failure, 0) + "; 0 (byte) or 1 (word) is read.";
        case Failure_Cause::Trc_Descriptor_Length:
            return "declares a WAVEDESC of " + Figure(failure, 0) + " bytes; it has at least " +
                   Figure(failure, 1) + ".";
        case Failure_Cause::Trc_Gain_Not_Finite:
            return "has a VERTICAL_GAIN or VERTICAL_OFFSET that is not a finite number.";
        case Failure_Cause::Trc_Interval_Not_Finite:
            return "has a HORIZ_INTERVAL of 0 or a time that is not a finite number.";
        case Failure_Cause::Trc_Segments_Disagree:
            return "declares " + Figure(failure, 0) + " segments and a trigger-time block of " +
                   Figure(failure, 1) + " bytes, which do not agree.";
        case Failure_Cause::Trc_Trigger_Block_Too_Long:
            return "declares a trigger-time block of " + Figure(failure, 0) +
                   " bytes, more than the file holds.";
        case Failure_Cause::Trc_More_Segments_Than_Samples:
            return "declares more segments than samples.";
        case Failure_Cause::Trc_Cut_Short:
            return "declares " + Figure(failure, 0) + " samples, but the file holds only " +
                   Figure(failure, 1) + " after its descriptor: it is cut short.";
        default:
            return {};
    }
}

std::string Tektronix_Fault(const Failure& failure) {
    switch (failure.cause) {
        case Failure_Cause::Isf_No_Curve:
            return "has no \":CURVE #\" block in its first " + Figure(failure, 0) + " bytes.";
        case Failure_Cause::Isf_Key_Missing:
            return "has no " + failure.part + " in its preamble.";
        case Failure_Cause::Isf_Key_Not_A_Number:
            return "has " + failure.part + " \"" + failure.field_text +
                   "\", which is not a number.";
        case Failure_Cause::Isf_Byte_Count:
            return "has BYT_NR " + failure.field_text + "; 1 or 2 bytes a point are read.";
        case Failure_Cause::Isf_Encoding:
            return "has its curve in encoding " + failure.field_text +
                   "; binary (BIN) curves are read.";
        case Failure_Cause::Isf_Block_Digit:
            return "has a curve block header \"#" + failure.field_text +
                   "\"; a digit from 1 to 9 follows the #.";
        case Failure_Cause::Isf_Length_Not_A_Number:
            return "has a curve length \"" + failure.field_text + "\" that is not a number.";
        case Failure_Cause::Isf_Zero_Increment:
            return "has an XINCR of 0.";
        case Failure_Cause::Isf_Cut_Short:
            return "declares a curve of " + Figure(failure, 0) + " " + failure.part +
                   ", but the file holds only " + Figure(failure, 1) +
                   " after its preamble: it is cut short.";
        default:
            return {};
    }
}

std::string Keysight_Fault(const Failure& failure) {
    const std::string waveform = "waveform " + Figure(failure, 1);
    switch (failure.cause) {
        case Failure_Cause::Bin_Waveform_Count:
            return "declares " + Figure(failure, 0) + " waveforms.";
        case Failure_Cause::Bin_Header_Size:
            return "has a header of " + Figure(failure, 0) + " bytes for its " + waveform +
                   "; it takes at least " + Figure(failure, 2) + ".";
        case Failure_Cause::Bin_Buffer_Count:
            return "declares " + Figure(failure, 0) + " data buffers for its " + waveform + ".";
        case Failure_Cause::Bin_Buffer_Header_Size:
            return "has a buffer header of " + Figure(failure, 0) + " bytes in its " + waveform +
                   "; it takes " + Figure(failure, 2) + ".";
        case Failure_Cause::Bin_Buffer_Type:
            return "holds a buffer of type " + Figure(failure, 0) + " with " + Figure(failure, 1) +
                   "-byte points in its waveform " + Figure(failure, 2) +
                   "; floats in volts (types 1 to 3, 4 or 8 bytes) are read.";
        case Failure_Cause::Bin_X_Increment:
            return "has an X increment of 0 or an X origin that is not a number in its waveform " +
                   Figure(failure, 0) + ".";
        case Failure_Cause::Bin_Points_Disagree:
            return "declares " + Figure(failure, 0) + " points in its " + waveform +
                   " but a buffer of " + Figure(failure, 2) + ".";
        case Failure_Cause::Bin_Cut_Short:
            return "declares " + Figure(failure, 0) + " points in its " + waveform +
                   ", but the file holds only " + Figure(failure, 2) +
                   " after their header: it is cut short.";
        default:
            return {};
    }
}

std::string Siglent_Fault(const Failure& failure) {
    switch (failure.cause) {
        case Failure_Cause::Siglent_Version:
            return "has no version 2 or 4 in its first four bytes.";
        case Failure_Cause::Siglent_Data_Offset:
            return "gives its data's offset as " + Figure(failure, 0) +
                   ", inside its header or beyond any header's end.";
        case Failure_Cause::Siglent_Magnitude:
        case Failure_Cause::Siglent_Magnitude_Not_A_Number:
            return "has a " + failure.part + " of magnitude " + Figure(failure, 0) +
                   (failure.cause == Failure_Cause::Siglent_Magnitude_Not_A_Number
                        ? " that is not a number"
                        : "") +
                   "; magnitudes run from 0 (yocto) to 16 (yotta).";
        case Failure_Cause::Siglent_Channel_Flag:
            return "has an on/off flag of " + Figure(failure, 0) + " for " + failure.part +
                   "; 0 or 1 was expected.";
        case Failure_Cause::Siglent_No_Channel_On:
            return "has no analog channel on.";
        case Failure_Cause::Siglent_Width_Order:
            return "has a data width of " + Figure(failure, 0) + " and a byte order of " +
                   Figure(failure, 1) + "; 0 or 1 each was expected.";
        case Failure_Cause::Siglent_No_Samples:
            return "declares 0 samples for each channel.";
        // These two print their figures as the C library's %f does, as they always have.
        case Failure_Cause::Siglent_Sample_Rate:
            return "has a sample rate of " + std::to_string(failure.values[0]) +
                   "; it must be above 0.";
        case Failure_Cause::Siglent_Vertical:
            return "has for " + failure.part + " a volts/div of " +
                   std::to_string(failure.values[0]) + ", a probe factor of " +
                   std::to_string(failure.values[1]) + " and " + Figure(failure, 0) +
                   " codes a division; each must be above 0.";
        case Failure_Cause::Siglent_Divisions:
            return "has " + Figure(failure, 0) + " horizontal divisions; 1 to 100 were expected.";
        case Failure_Cause::Siglent_Cut_Short:
            return "declares " + Figure(failure, 0) + " samples for each of its " +
                   Figure(failure, 1) + " channels on (" + Figure(failure, 2) +
                   " bytes with its header), but holds " + Figure(failure, 3) +
                   " bytes: it is cut short.";
        default:
            return {};
    }
}

std::string Sigrok_Fault(const Failure& failure) {
    const std::string entry = "entry \"" + failure.part + "\"";
    switch (failure.cause) {
        case Failure_Cause::Sigrok_Not_A_File:
            return "comes through a pipe or a device; a session (a zip) is read from a file.";
        case Failure_Cause::Sigrok_Not_A_Zip:
            return "is not a zip that can be read: " + failure.system_text + ".";
        case Failure_Cause::Sigrok_Damaged_Entry:
            return "has a damaged " + entry + ": " + failure.system_text + ".";
        case Failure_Cause::Sigrok_Entry_Size:
            return "has an " + entry + " that declares " + Figure(failure, 0) +
                   " bytes but holds " + Figure(failure, 1) + ".";
        case Failure_Cause::Sigrok_No_Metadata:
            return "has no \"metadata\" entry: it is a zip, but not a sigrok session.";
        case Failure_Cause::Sigrok_Metadata_Size:
            return "has a \"metadata\" entry of " + Figure(failure, 0) +
                   " bytes; a session's is a few hundred.";
        case Failure_Cause::Sigrok_Metadata_Unread:
            return "has a \"metadata\" entry that cannot be read whole.";
        case Failure_Cause::Sigrok_No_Analog_Channel:
            return "has no analog channel in its metadata's [device 1].";
        case Failure_Cause::Sigrok_Sample_Rate:
            return "has a sample rate of \"" + failure.field_text +
                   "\" in its metadata; a rate above 0 (such as 1 MHz) is needed.";
        case Failure_Cause::Sigrok_No_Entry:
            return "has no " + entry + " for analog channel " + Figure(failure, 0) + ".";
        case Failure_Cause::Sigrok_Entry_Unopened:
            return "has an " + entry + " that cannot be opened: " + failure.system_text + ".";
        default:
            return {};
    }
}

// The failures of a format that begin with its opening, by the format's family.
std::string Format_Fault(const Failure& failure) {
    for (const auto fault : {Header_Fault, Lecroy_Fault, Tektronix_Fault, Keysight_Fault,
                             Siglent_Fault, Sigrok_Fault}) {
        std::string text = fault(failure);
        if (!text.empty()) return Opening(failure) + text;
    }
    return {};
}

}  // namespace

std::string Source_Message_Of(const Failure& failure) {
    const std::string file = "\"" + failure.file + "\"";
    switch (failure.cause) {
        case Failure_Cause::Not_Regular_For_Description:
            return file +
                   " is not a regular file: its header cannot be looked at before it is "
                   "read.";
        case Failure_Cause::File_Ends_Inside:
            return "The file " + file + " ends inside " + failure.part + ": it has " +
                   Figure(failure, 0) + " bytes, and " + failure.part + " needs " +
                   Figure(failure, 1) + ".";
        case Failure_Cause::Named_As_Another_Format:
            return "The file " + file + " is named as " + failure.name + ", but its content is " +
                   failure.part + ". Rename it to match what it holds, or export it again.";
        case Failure_Cause::Text_Has_No_Channels:
            return "The capture " + file +
                   " is text, which has columns, not channels: choose its value with "
                   "--value-column instead of --channel.";
        case Failure_Cause::Channel_Not_There:
            return Opening(failure) + "has " + Figure(failure, 0) +
                   (failure.figures[0] == 1 ? " channel" : " channels") + "; channel " +
                   Figure(failure, 1) + " was asked for (--channel counts from 1).";
        case Failure_Cause::Samples_Cut_Short:
            return "The " + failure.name + " file " + file + " ends after " + Figure(failure, 0) +
                   " of the " + Figure(failure, 1) +
                   " samples its header declares: the file is cut short.";
        case Failure_Cause::Stream_Step_Back:
            return "a step back to byte " + Figure(failure, 0) + " after byte " +
                   Figure(failure, 1);
        case Failure_Cause::Stream_Seek_From_End:
            return "a seek from the end, which a stream does not know";
        case Failure_Cause::Too_Few_Samples:
            return "The capture " + file + " (" + failure.name + ") holds " + Figure(failure, 0) +
                   " sample(s) in its channel " + Figure(failure, 1) + "; at least two are needed.";
        default: {
            std::string text = Format_Fault(failure);
            return text.empty() ? Option_Message_Of(failure) : text;
        }
    }
}

}  // namespace kiravo
