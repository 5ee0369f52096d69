#pragma once

#include <string>
#include <vector>

#include "analysis/sources/sample_source.h"
#include "analysis/sources/source_choice.h"

namespace kiravo {

// One channel (or waveform) of a binary capture as its header describes it.
struct Channel_Description {
    // As the file names it ("Ch1, DC coupling, ...", "A0", a waveform label); empty where the
    // format keeps no names.
    std::string name;
    Source_Info info;  // what the format's source says of this channel
};

// What a capture's header says before anything is read: what the import dialog shows.
struct Capture_Description {
    Capture_Format format = Capture_Format::Text;
    std::string format_name = "csv";  // as kiravo-cli's JSON names it
    std::string format_words;         // for the user
    int channel_count = 0;            // all the file has; 0 for text
    // The first Most_Described_Channels of them, each opened by its format's source.
    std::vector<Channel_Description> channels;
};

inline constexpr int Most_Described_Channels = 64;

// Opens a regular file's binary source once per channel and gathers what each says, with the
// names the header keeps. A text capture gives its format alone. Throws Analysis_Error naming
// the file: it cannot be opened, it is not a regular file, its name says another format than
// its content, or its header cannot be read as its format's.
Capture_Description Describe_Capture(const std::string& path);

// The channel's name for a list: its own name, else "Channel N" ("Waveform N" for the scope
// formats that keep several waveforms), "left"/"right" for a two-channel sound file.
std::string Channel_Label(const Capture_Description& description, int channel);

}  // namespace kiravo
