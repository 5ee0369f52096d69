#include "analysis/sources/wav_source.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

constexpr std::uint32_t Pcm = 1;
constexpr std::uint32_t Ieee_Float = 3;
constexpr std::uint32_t Extensible = 0xFFFE;

[[noreturn]] void Fail(const Capture_Source& capture, Failure failure) {
    failure.file = capture.Path();
    failure.name = "WAV file";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(failure));
}

[[noreturn]] void Fail(const Capture_Source& capture, Failure_Cause cause) {
    Fail(capture, Failure{.cause = cause});
}

}  // namespace

std::unique_ptr<Sample_Source> Open_Wav_Source(const Capture_Source& capture, int channel) {
    Forward_Reader in(capture);
    std::array<char, 12> riff{};
    in.Read_Exactly(riff.data(), riff.size(), "its RIFF header");
    // RF64 is the WAV of over 4 GiB: its ds64 chunk holds the data chunk's 64-bit size.
    const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(riff.data(), "RIFF", 4) != 0) ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        Fail(capture, Failure_Cause::Wav_Not_Riff_Wave);
    }
    std::optional<std::uint64_t> data_size_64;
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
        if (rf64 && std::memcmp(chunk.data(), "ds64", 4) == 0) {
            if (size < 28)
                Fail(capture,
                     {.cause = Failure_Cause::Wav_Short_Ds64, .figures = Figures_Of(size)});
            std::array<char, 28> sizes{};
            in.Read_Exactly(sizes.data(), sizes.size(), "its ds64 chunk");
            in.Skip(std::uint64_t{size} - sizes.size() + (size & 1U), "its ds64 chunk");
            data_size_64 = Le64(sizes.data() + 8);
        } else if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            if (size < 16 || size > 1024) {
                Fail(capture, {.cause = Failure_Cause::Wav_Fmt_Size, .figures = Figures_Of(size)});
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
                if (size < 40) Fail(capture, Failure_Cause::Wav_Extensible_Fmt_Short);
                // The sub-format GUID begins with the plain format code.
                format_tag = Le16(format.data() + 24);
            }
            have_format = true;
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!have_format) Fail(capture, Failure_Cause::Wav_Data_Before_Fmt);
            if (channels == 0) Fail(capture, Failure_Cause::Declares_No_Channels);
            if (rate == 0) Fail(capture, Failure_Cause::Declares_No_Sample_Rate);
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
                Fail(capture, {.cause = Failure_Cause::Wav_Sample_Format,
                               .figures = Figures_Of(format_tag, bits)});
            }
            const std::size_t sample_bytes = Coded_Bytes(layout.coding);
            if (block_align != channels * sample_bytes) {
                Fail(capture,
                     {.cause = Failure_Cause::Wav_Frame_Size,
                      .figures = Figures_Of(block_align, channels, bits, channels * sample_bytes)});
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
            if (rf64 && !data_size_64) Fail(capture, Failure_Cause::Wav_Rf64_Without_Ds64);
            const bool from_ds64 = rf64 && size == 0xFFFFFFFFU;
            const bool open_size =
                !from_ds64 && (size == 0 || size == 0xFFFFFFFFU ||
                               (!capture.Is_Regular_File() && size >= 0x7FFFF000U));
            if (!open_size) {
                info.samples_known = true;
                info.samples = (from_ds64 ? *data_size_64 : size) / block_align;
                if (capture.Is_Regular_File() && in.Left() < info.samples * block_align) {
                    Fail(capture, {.cause = Failure_Cause::Wav_Cut_Short,
                                   .figures = Figures_Of(info.samples, in.Left() / block_align)});
                }
            }
            return std::make_unique<Frame_Source>(in, layout, std::move(info));
        } else {
            in.Skip(std::uint64_t{size} + (size & 1U), "a chunk of its header");
        }
    }
}

}  // namespace kiravo
