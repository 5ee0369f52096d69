// Fuzzes what the import dialog shows of a binary capture: its description, every channel
// opened by its format's source and the names read from the header (waveform labels walked over
// their buffers, a preamble's waveform id, a descriptor's source, a session's metadata). It
// must end normally or with Analysis_Error naming the file; when it ends normally, it lists
// each channel once, in order, each with a label for the list.
//
// Input: the file's bytes (the name says nothing of a format, so its content chooses).
#include <cstdint>
#include <fstream>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/capture_description.h"
#include "tests/fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kiravo::fuzz::Scratch_Folder folder("describe");
    const std::string path = folder.Path() + "/capture.data";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const kiravo::Capture_Description description = kiravo::Describe_Capture(path);
        const std::size_t listed = description.channels.size();
        if (description.format == kiravo::Capture_Format::Text) {
            if (listed != 0) __builtin_trap();
            return 0;
        }
        const int expected = std::min(description.channel_count, kiravo::Most_Described_Channels);
        if (description.channel_count < 1 || listed != static_cast<std::size_t>(expected)) {
            __builtin_trap();
        }
        for (std::size_t c = 0; c < listed; ++c) {
            const int channel = static_cast<int>(c) + 1;
            if (description.channels[c].info.channel != channel) __builtin_trap();
            if (kiravo::Channel_Label(description, channel).empty()) __builtin_trap();
        }
    } catch (const kiravo::Analysis_Error& error) {
        if (std::string(error.what()).find(path) == std::string::npos) __builtin_trap();
    }
    return 0;
}
