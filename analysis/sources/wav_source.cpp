#include "analysis/sources/wav_source.h"

#include <array>
#include <cstring>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

constexpr std::uint32_t Pcm = 1;
constexpr std::uint32_t Ieee_Float = 3;
constexpr std::uint32_t Extensible = 0xFFFE;

[[noreturn]] void Fail(const Capture_Source& capture, const std::string& what) {
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record,
                         "The WAV file \"" + capture.Path() + "\" " + what);
}

}  // namespace

std::unique_ptr<Sample_Source> Open_Wav_Source(const Capture_Source& capture, int channel) {
    Forward_Reader in(capture);
    std::array<char, 12> riff{};
    in.Read_Exactly(riff.data(), riff.size(), "its RIFF header");
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        if (std::memcmp(riff.data(), "RF64", 4) == 0) {
            Fail(capture, "is an RF64 file (a WAV over 4 GiB), which is not read yet.");
        }
        Fail(capture, "does not start with RIFF....WAVE.");
    }
    bool have_format = false;
    std::uint32_t format_tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t block_align = 0;
    std::uint32_t bits = 0;
    for (;;) {
        std::array<char, 8> chunk{};
        in.Read_Exactly(chunk.data(), chunk.size(), "its header (no data chunk was found)");
        const std::uint32_t size = Le32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            if (size < 16 || size > 1024) {
                Fail(capture,
                     "has a fmt chunk of " + std::to_string(size) + " bytes; it holds 16 to 40.");
            }
            std::array<char, 1024> format{};
            in.Read_Exactly(format.data(), size, "its fmt chunk");
            in.Skip(size & 1U, "its fmt chunk");
            format_tag = Le16(format.data());
            channels = Le16(format.data() + 2);
            rate = Le32(format.data() + 4);
            block_align = Le16(format.data() + 12);
            bits = Le16(format.data() + 14);
            if (format_tag == Extensible) {
                if (size < 40)
                    Fail(capture, "is WAVE_FORMAT_EXTENSIBLE, but its fmt chunk is short.");
                // The sub-format GUID begins with the plain format code.
                format_tag = Le16(format.data() + 24);
            }
            have_format = true;
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!have_format) Fail(capture, "has its data chunk before any fmt chunk.");
            if (channels == 0) Fail(capture, "declares 0 channels.");
            if (rate == 0) Fail(capture, "declares a sample rate of 0.");
            Frame_Layout layout;
            if (format_tag == Pcm && bits == 8) {
                layout.coding = Frame_Layout::Coding::U8;
            } else if (format_tag == Pcm && bits == 16) {
                layout.coding = Frame_Layout::Coding::S16;
            } else if (format_tag == Pcm && bits == 24) {
                layout.coding = Frame_Layout::Coding::S24;
            } else if (format_tag == Pcm && bits == 32) {
                layout.coding = Frame_Layout::Coding::S32;
            } else if (format_tag == Ieee_Float && bits == 32) {
                layout.coding = Frame_Layout::Coding::F32;
            } else if (format_tag == Ieee_Float && bits == 64) {
                layout.coding = Frame_Layout::Coding::F64;
            } else {
                Fail(capture, "holds samples of format " + std::to_string(format_tag) + " with " +
                                  std::to_string(bits) +
                                  " bits; integers of 8, 16, 24 or 32 bits and floats of 32 or "
                                  "64 bits are read.");
            }
            const std::size_t sample_bytes = Coded_Bytes(layout.coding);
            if (block_align != channels * sample_bytes) {
                Fail(capture, "declares frames of " + std::to_string(block_align) + " bytes, but " +
                                  std::to_string(channels) + " channels of " +
                                  std::to_string(bits) + " bits take " +
                                  std::to_string(channels * sample_bytes) + ".");
            }
            Check_Channel(capture.Path(), "WAV file", channel, static_cast<int>(channels));
            layout.frame_bytes = block_align;
            layout.at = static_cast<std::size_t>(channel - 1) * sample_bytes;
            Source_Info info;
            info.format = "wav";
            info.channel = channel;
            info.channels = static_cast<int>(channels);
            info.rate = static_cast<double>(rate);
            // Full scale is 2^(bits - 1) for integers; floats stay as stored.
            if (bits <= 32 && format_tag == Pcm)
                info.scale = 1.0 / static_cast<double>(std::uint64_t{1} << (bits - 1));
            const bool open_size = size == 0 || size == 0xFFFFFFFFU ||
                                   (!capture.Is_Regular_File() && size >= 0x7FFFF000U);
            if (!open_size) {
                info.samples_known = true;
                info.samples = size / block_align;
                if (capture.Is_Regular_File() && in.Left() < info.samples * block_align) {
                    Fail(capture, "declares " + std::to_string(info.samples) +
                                      " samples in its data chunk, but the file holds only " +
                                      std::to_string(in.Left() / block_align) +
                                      " after its header: it is cut short.");
                }
            }
            return std::make_unique<Frame_Source>(in, layout, std::move(info));
        } else {
            in.Skip(std::uint64_t{size} + (size & 1U), "a chunk of its header");
        }
    }
}

}  // namespace kiravo
