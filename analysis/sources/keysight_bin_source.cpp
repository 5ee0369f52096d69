#include "analysis/sources/keysight_bin_source.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

constexpr std::uint32_t Waveform_Header_Bytes = 140;
constexpr std::uint32_t Buffer_Header_Bytes = 12;
// Buffer types: 1 normal, 2 maximum, 3 minimum (each floats of volts).
constexpr std::uint32_t Normal_Buffer = 1;
constexpr std::uint32_t Minimum_Buffer = 3;
// More waveforms than a file of any scope holds (segments included): a header that says more
// is damaged, and bounds the time spent passing over the others.
constexpr std::uint32_t Most_Waveforms = std::uint32_t{1} << 20;

[[noreturn]] void Fail(const Capture_Source& capture, const std::string& what) {
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record,
                         "The Keysight waveform file \"" + capture.Path() + "\" " + what);
}

}  // namespace

bool Is_Keysight_Bin(std::string_view start) {
    return start.size() >= 4 && start[0] == 'A' && start[1] == 'G' && start[2] >= '0' &&
           start[2] <= '9' && start[3] >= '0' && start[3] <= '9';
}

std::unique_ptr<Sample_Source> Open_Keysight_Bin_Source(const Capture_Source& capture,
                                                        int channel) {
    Forward_Reader in(capture);
    std::array<char, 12> file_header{};
    in.Read_Exactly(file_header.data(), file_header.size(), "its file header");
    const std::uint32_t waveforms = Le32(file_header.data() + 8);
    if (waveforms == 0 || waveforms > Most_Waveforms) {
        Fail(capture, "declares " + std::to_string(waveforms) + " waveforms.");
    }
    Check_Channel(capture.Path(), "Keysight waveform file", channel, static_cast<int>(waveforms));
    for (std::uint32_t w = 1;; ++w) {
        const std::string which = "waveform " + std::to_string(w);
        std::array<char, Waveform_Header_Bytes> header{};
        in.Read_Exactly(header.data(), 4, "the header of its " + which);
        const std::uint32_t header_bytes = Le32(header.data());
        if (header_bytes < Waveform_Header_Bytes || header_bytes > (1U << 16)) {
            Fail(capture, "has a header of " + std::to_string(header_bytes) + " bytes for its " +
                              which + "; it takes at least " +
                              std::to_string(Waveform_Header_Bytes) + ".");
        }
        in.Read_Exactly(header.data() + 4, Waveform_Header_Bytes - 4, "the header of its " + which);
        in.Skip(header_bytes - Waveform_Header_Bytes, "the header of its " + which);
        const std::uint32_t buffers = Le32(header.data() + 8);
        const std::uint32_t points = Le32(header.data() + 12);
        const double x_increment = std::bit_cast<double>(Le64(header.data() + 32));
        const double x_origin = std::bit_cast<double>(Le64(header.data() + 40));
        if (buffers == 0 || buffers > 64) {
            Fail(capture,
                 "declares " + std::to_string(buffers) + " data buffers for its " + which + ".");
        }
        for (std::uint32_t b = 0; b < buffers; ++b) {
            std::array<char, Buffer_Header_Bytes> buffer{};
            in.Read_Exactly(buffer.data(), 4, "the buffer header of its " + which);
            const std::uint32_t buffer_header_bytes = Le32(buffer.data());
            if (buffer_header_bytes < Buffer_Header_Bytes || buffer_header_bytes > (1U << 16)) {
                Fail(capture, "has a buffer header of " + std::to_string(buffer_header_bytes) +
                                  " bytes in its " + which + "; it takes 12.");
            }
            in.Read_Exactly(buffer.data() + 4, Buffer_Header_Bytes - 4,
                            "the buffer header of its " + which);
            in.Skip(buffer_header_bytes - Buffer_Header_Bytes, "the buffer header of its " + which);
            const std::uint32_t type = Le16(buffer.data() + 4);
            const std::uint32_t point_bytes = Le16(buffer.data() + 6);
            const std::uint32_t buffer_bytes = Le32(buffer.data() + 8);
            if (w != static_cast<std::uint32_t>(channel) || b > 0) {
                in.Skip(buffer_bytes, "the data of its " + which);
                continue;
            }
            if (type < Normal_Buffer || type > Minimum_Buffer ||
                (point_bytes != 4 && point_bytes != 8)) {
                Fail(capture, "holds a buffer of type " + std::to_string(type) + " with " +
                                  std::to_string(point_bytes) + "-byte points in its " + which +
                                  "; floats in volts (types 1 to 3, 4 or 8 bytes) are read.");
            }
            if (!std::isfinite(x_increment) || x_increment == 0.0 || !std::isfinite(x_origin)) {
                Fail(capture,
                     "has an X increment of 0 or an X origin that is not a number in its " + which +
                         ".");
            }
            Frame_Layout layout;
            layout.coding =
                point_bytes == 4 ? Frame_Layout::Coding::F32 : Frame_Layout::Coding::F64;
            layout.frame_bytes = point_bytes;
            Source_Info info;
            info.format = "keysight-bin";
            info.channel = channel;
            info.channels = static_cast<int>(waveforms);
            info.samples_known = true;
            info.samples = buffer_bytes / point_bytes;
            if (info.samples != points) {
                Fail(capture, "declares " + std::to_string(points) + " points in its " + which +
                                  " but a buffer of " + std::to_string(info.samples) + ".");
            }
            info.first_time = x_origin;
            info.interval = x_increment;
            if (capture.Is_Regular_File() && in.Left() < buffer_bytes) {
                Fail(capture, "declares " + std::to_string(info.samples) + " points in its " +
                                  which + ", but the file holds only " +
                                  std::to_string(in.Left() / point_bytes) +
                                  " after their header: it is cut short.");
            }
            return std::make_unique<Frame_Source>(in, layout, std::move(info));
        }
    }
}

}  // namespace kiravo
