#include "analysis/sources/keysight_bin_source.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

// The layout's sizes: Keysight's (and Rigol's MSO5000, MSO7000, MSO8000, HDO), or the one of
// Rigol's DHO800, DHO900 and DHO1000 user guides, whose file size and buffer sizes are 8-byte
// integers and whose waveform header ends after its channel name (128 bytes, no time tag).
struct Bin_Layout {
    std::size_t file_header_bytes = 12;
    std::size_t waveforms_at = 8;
    std::uint32_t waveform_header_bytes = 140;
    std::uint32_t buffer_header_bytes = 12;
    bool wide_buffer_size = false;
};
constexpr Bin_Layout Keysight_Layout{};
constexpr Bin_Layout Rigol_Dho_Layout{16, 12, 128, 16, true};
constexpr std::uint32_t Most_Header_Bytes = std::uint32_t{1} << 16;
// Buffer types: 1 normal, 2 maximum, 3 minimum (each floats of volts).
constexpr std::uint32_t Normal_Buffer = 1;
constexpr std::uint32_t Minimum_Buffer = 3;
// More waveforms than a file of any scope holds (segments included): a header that says more
// is damaged, and bounds the time spent passing over the others.
constexpr std::uint32_t Most_Waveforms = std::uint32_t{1} << 20;

[[noreturn]] void Fail(const Capture_Source& capture, const std::string& kind, Failure what) {
    what.file = capture.Path();
    what.name = kind;
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(what));
}

// Rigol's DHO layout: "RG", a version, an 8-byte file size, the number of waveforms (a few; in
// Keysight's layout these bytes are the first header's size, 140 or more), then that header's
// size.
bool Is_Rigol_Dho_Bin(std::string_view start) {
    if (start.size() < 20 || start[0] != 'R' || start[1] != 'G') return false;
    const std::uint32_t waveforms = Le32(start.data() + Rigol_Dho_Layout.waveforms_at);
    const std::uint32_t header_bytes = Le32(start.data() + Rigol_Dho_Layout.file_header_bytes);
    return waveforms >= 1 && waveforms < Rigol_Dho_Layout.waveform_header_bytes &&
           header_bytes >= Rigol_Dho_Layout.waveform_header_bytes &&
           header_bytes < Most_Header_Bytes;
}

}  // namespace

bool Is_Keysight_Bin(std::string_view start) {
    if (Is_Rigol_Dho_Bin(start)) return true;
    // "AG" and two digits could begin a line of text; the first waveform's header size (140
    // and more, a binary number) could not.
    // Rigol's MSO5000 family writes the same file with "RG".
    if (start.size() < 16 || (start[0] != 'A' && start[0] != 'R') || start[1] != 'G' ||
        start[2] < '0' || start[2] > '9' || start[3] < '0' || start[3] > '9') {
        return false;
    }
    const std::uint32_t header_bytes = Le32(start.data() + 12);
    return header_bytes >= Keysight_Layout.waveform_header_bytes &&
           header_bytes < Most_Header_Bytes;
}

std::unique_ptr<Sample_Source> Open_Keysight_Bin_Source(const Capture_Source& capture,
                                                        int channel) {
    Forward_Reader in(capture);
    // The file header and four bytes more: the first waveform header's size in Keysight's
    // layout, the number of waveforms in Rigol's DHO one (which the source's choice told apart).
    std::array<char, 16> file_header{};
    in.Read_Exactly(file_header.data(), file_header.size(), "its file header");
    const bool rigol = file_header[0] == 'R';
    const std::string kind = rigol ? "Rigol waveform file" : "Keysight waveform file";
    const bool dho =
        rigol && Le32(file_header.data() + 12) < Rigol_Dho_Layout.waveform_header_bytes;
    const Bin_Layout& bin = dho ? Rigol_Dho_Layout : Keysight_Layout;
    std::optional<std::uint32_t> first_header_bytes;
    if (!dho) first_header_bytes = Le32(file_header.data() + 12);
    const std::uint32_t waveforms = Le32(file_header.data() + bin.waveforms_at);
    if (waveforms == 0 || waveforms > Most_Waveforms) {
        Fail(capture, kind,
             {.cause = Failure_Cause::Bin_Waveform_Count, .figures = Figures_Of(waveforms)});
    }
    Check_Channel(capture.Path(), kind, channel, static_cast<int>(waveforms));
    for (std::uint32_t w = 1;; ++w) {
        const std::string which = "waveform " + std::to_string(w);
        std::array<char, Keysight_Layout.waveform_header_bytes> header{};
        if (first_header_bytes) {
            std::memcpy(header.data(), file_header.data() + 12, 4);
            first_header_bytes.reset();
        } else {
            in.Read_Exactly(header.data(), 4, "the header of its " + which);
        }
        const std::uint32_t header_bytes = Le32(header.data());
        if (header_bytes < bin.waveform_header_bytes || header_bytes > Most_Header_Bytes) {
            Fail(capture, kind,
                 {.cause = Failure_Cause::Bin_Header_Size,
                  .figures = Figures_Of(header_bytes, w, bin.waveform_header_bytes)});
        }
        in.Read_Exactly(header.data() + 4, bin.waveform_header_bytes - 4,
                        "the header of its " + which);
        in.Skip(header_bytes - bin.waveform_header_bytes, "the header of its " + which);
        const std::uint32_t buffers = Le32(header.data() + 8);
        const std::uint32_t points = Le32(header.data() + 12);
        const double x_increment = std::bit_cast<double>(Le64(header.data() + 32));
        const double x_origin = std::bit_cast<double>(Le64(header.data() + 40));
        if (buffers == 0 || buffers > 64) {
            Fail(capture, kind,
                 {.cause = Failure_Cause::Bin_Buffer_Count, .figures = Figures_Of(buffers, w)});
        }
        for (std::uint32_t b = 0; b < buffers; ++b) {
            std::array<char, Rigol_Dho_Layout.buffer_header_bytes> buffer{};
            in.Read_Exactly(buffer.data(), 4, "the buffer header of its " + which);
            const std::uint32_t buffer_header_bytes = Le32(buffer.data());
            if (buffer_header_bytes < bin.buffer_header_bytes ||
                buffer_header_bytes > Most_Header_Bytes) {
                Fail(capture, kind,
                     {.cause = Failure_Cause::Bin_Buffer_Header_Size,
                      .figures = Figures_Of(buffer_header_bytes, w, bin.buffer_header_bytes)});
            }
            in.Read_Exactly(buffer.data() + 4, bin.buffer_header_bytes - 4,
                            "the buffer header of its " + which);
            in.Skip(buffer_header_bytes - bin.buffer_header_bytes,
                    "the buffer header of its " + which);
            const std::uint32_t type = Le16(buffer.data() + 4);
            const std::uint32_t point_bytes = Le16(buffer.data() + 6);
            const std::uint64_t buffer_bytes =
                bin.wide_buffer_size ? Le64(buffer.data() + 8) : Le32(buffer.data() + 8);
            if (w != static_cast<std::uint32_t>(channel) || b > 0) {
                in.Skip(buffer_bytes, "the data of its " + which);
                continue;
            }
            if (type < Normal_Buffer || type > Minimum_Buffer ||
                (point_bytes != 4 && point_bytes != 8)) {
                Fail(capture, kind,
                     {.cause = Failure_Cause::Bin_Buffer_Type,
                      .figures = Figures_Of(type, point_bytes, w)});
            }
            if (!std::isfinite(x_increment) || x_increment == 0.0 || !std::isfinite(x_origin)) {
                Fail(capture, kind,
                     {.cause = Failure_Cause::Bin_X_Increment, .figures = Figures_Of(w)});
            }
            Frame_Layout layout;
            layout.coding =
                point_bytes == 4 ? Frame_Layout::Coding::F32 : Frame_Layout::Coding::F64;
            layout.frame_bytes = point_bytes;
            Source_Info info;
            info.format = rigol ? "rigol-bin" : "keysight-bin";
            info.channel = channel;
            info.channels = static_cast<int>(waveforms);
            info.samples_known = true;
            info.samples = buffer_bytes / point_bytes;
            if (info.samples != points) {
                Fail(capture, kind,
                     {.cause = Failure_Cause::Bin_Points_Disagree,
                      .figures = Figures_Of(points, w, info.samples)});
            }
            info.first_time = x_origin;
            info.interval = x_increment;
            if (capture.Is_Regular_File() && in.Left() < buffer_bytes) {
                Fail(capture, kind,
                     {.cause = Failure_Cause::Bin_Cut_Short,
                      .figures = Figures_Of(info.samples, w, in.Left() / point_bytes)});
            }
            return std::make_unique<Frame_Source>(in, layout, std::move(info));
        }
    }
}

}  // namespace kiravo
