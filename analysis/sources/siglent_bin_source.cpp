#include "analysis/sources/siglent_bin_source.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

constexpr int Analog_Channels = 4;
// Version 2 has its settings right after the version word and its data at 0x800; version 4
// puts the data's offset after the version word, the settings after that.
constexpr std::size_t Version_2_Settings_At = 4;
constexpr std::size_t Version_4_Settings_At = 8;
constexpr std::uint64_t Version_2_Data_At = 0x800;
// Where each setting lies from the start of the settings. A value with a unit is 40 bytes: a
// double, its magnitude (a power of 1000), its unit and reserved words.
constexpr std::size_t Unit_Value_Bytes = 40;
constexpr std::size_t Channel_On_At = 0x0;
constexpr std::size_t Channel_Word = 4;  // each channel's flag and codes per division
constexpr std::size_t Volts_Per_Div_At = 0x10;
constexpr std::size_t Vertical_Offset_At = 0xb0;
constexpr std::size_t Time_Per_Div_At = 0x194;
constexpr std::size_t Trigger_Delay_At = 0x1bc;
constexpr std::size_t Wave_Length_At = 0x1e4;
constexpr std::size_t Sample_Rate_At = 0x1e8;
constexpr std::size_t Probe_At = 0x23c;
constexpr std::size_t Data_Width_At = 0x25c;
constexpr std::size_t Byte_Order_At = 0x25d;
constexpr std::size_t Horizontal_Divisions_At = 0x264;
constexpr std::size_t Codes_Per_Div_At = 0x268;
constexpr std::size_t Settings_Bytes = Codes_Per_Div_At + Channel_Word * Analog_Channels;
// A data offset beyond this is no header's end; nor are more divisions than this on a screen.
constexpr std::uint32_t Most_Data_Offset = std::uint32_t{1} << 20;
constexpr std::int32_t Most_Divisions = 100;
// Magnitudes from yocto (0) through unit (8) to yotta (16), exactly as decimal literals.
constexpr std::array<double, 17> Magnitudes = {1e-24, 1e-21, 1e-18, 1e-15, 1e-12, 1e-9,
                                               1e-6,  1e-3,  1.0,   1e3,   1e6,   1e9,
                                               1e12,  1e15,  1e18,  1e21,  1e24};

std::optional<std::size_t> Settings_At(std::string_view start) {
    if (start.size() < 8 || start[1] != '\0' || start[2] != '\0' || start[3] != '\0') {
        return std::nullopt;
    }
    if (start[0] == 2) return Version_2_Settings_At;
    if (start[0] == 4) return Version_4_Settings_At;
    return std::nullopt;
}

// "C1" to "C4"; built by appending, which GCC 12's -Wrestrict does not misread.
std::string Channel_Name(int index) {
    std::string name = "C";
    name += static_cast<char>('1' + index);
    return name;
}

double Double_At(const char* p) {
    return std::bit_cast<double>(Le64(p));
}

[[noreturn]] void Fail(const Capture_Source& capture, Failure what) {
    what.file = capture.Path();
    what.name = "Siglent waveform file";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(what));
}

}  // namespace

bool Is_Siglent_Bin(std::string_view start) {
    const auto settings = Settings_At(start);
    if (!settings || start.size() < *settings + Volts_Per_Div_At + 12) return false;
    if (*settings == Version_4_Settings_At) {
        const std::uint32_t data_at = Le32(start.data() + 4);
        if (data_at < Version_4_Settings_At + Settings_Bytes || data_at > Most_Data_Offset) {
            return false;
        }
    }
    int on = 0;
    for (int c = 0; c < Analog_Channels; ++c) {
        const std::uint32_t flag = Le32(start.data() + *settings + Channel_On_At +
                                        Channel_Word * static_cast<std::size_t>(c));
        if (flag > 1) return false;
        on += static_cast<int>(flag);
    }
    const char* scale = start.data() + *settings + Volts_Per_Div_At;
    return on > 0 && std::isfinite(Double_At(scale)) && Le32(scale + 8) < Magnitudes.size();
}

std::vector<std::string> Siglent_Channel_Names(std::string_view start) {
    std::vector<std::string> names;
    const auto settings = Settings_At(start);
    if (!settings || start.size() < *settings + Channel_Word * Analog_Channels) return names;
    for (int c = 0; c < Analog_Channels; ++c) {
        if (Le32(start.data() + *settings + Channel_On_At +
                 Channel_Word * static_cast<std::size_t>(c)) == 1) {
            names.push_back(Channel_Name(c));
        }
    }
    return names;
}

std::unique_ptr<Sample_Source> Open_Siglent_Bin_Source(const Capture_Source& capture, int channel) {
    Forward_Reader in(capture);
    std::array<char, Version_4_Settings_At + Settings_Bytes> header{};
    in.Read_Exactly(header.data(), 8, "its header");
    const auto settings_at = Settings_At(std::string_view(header.data(), 8));
    if (!settings_at) Fail(capture, {.cause = Failure_Cause::Siglent_Version});
    const std::size_t base = *settings_at;
    in.Read_Exactly(header.data() + 8, base + Settings_Bytes - 8, "its header");
    const char* const settings = header.data() + base;
    const std::uint64_t data_at =
        base == Version_2_Settings_At ? Version_2_Data_At : Le32(header.data() + 4);
    if (data_at < base + Settings_Bytes || data_at > Most_Data_Offset) {
        Fail(capture,
             {.cause = Failure_Cause::Siglent_Data_Offset, .figures = Figures_Of(data_at)});
    }
    const auto unit_value = [&](std::size_t at, const std::string& name) {
        const double value = Double_At(settings + at);
        const std::uint32_t magnitude = Le32(settings + at + 8);
        if (magnitude >= Magnitudes.size() || !std::isfinite(value)) {
            Fail(capture,
                 {.cause = std::isfinite(value) ? Failure_Cause::Siglent_Magnitude
                                                : Failure_Cause::Siglent_Magnitude_Not_A_Number,
                  .part = name,
                  .figures = Figures_Of(magnitude)});
        }
        return value * Magnitudes[magnitude];
    };

    std::vector<int> on;
    for (int c = 0; c < Analog_Channels; ++c) {
        const std::uint32_t flag =
            Le32(settings + Channel_On_At + Channel_Word * static_cast<std::size_t>(c));
        if (flag > 1) {
            Fail(capture, {.cause = Failure_Cause::Siglent_Channel_Flag,
                           .part = Channel_Name(c),
                           .figures = Figures_Of(flag)});
        }
        if (flag == 1) on.push_back(c);
    }
    if (on.empty()) Fail(capture, {.cause = Failure_Cause::Siglent_No_Channel_On});
    Check_Channel(capture.Path(), "Siglent waveform file (its analog channels that are on)",
                  channel, static_cast<int>(on.size()));
    const int index = on[static_cast<std::size_t>(channel - 1)];
    const std::string name = Channel_Name(index);

    const auto width_code = static_cast<unsigned char>(settings[Data_Width_At]);
    const auto order_code = static_cast<unsigned char>(settings[Byte_Order_At]);
    if (width_code > 1 || order_code > 1) {
        Fail(capture, {.cause = Failure_Cause::Siglent_Width_Order,
                       .figures = Figures_Of(width_code, order_code)});
    }
    const std::size_t width = width_code + 1U;
    const std::uint32_t samples = Le32(settings + Wave_Length_At);
    if (samples == 0) Fail(capture, {.cause = Failure_Cause::Siglent_No_Samples});
    const double rate = unit_value(Sample_Rate_At, "sample rate");
    if (!(rate > 0.0) || !std::isfinite(1.0 / rate)) {
        Fail(capture, {.cause = Failure_Cause::Siglent_Sample_Rate, .values = {rate}});
    }
    const double volts_per_div = unit_value(
        Volts_Per_Div_At + Unit_Value_Bytes * static_cast<std::size_t>(index), name + " volts/div");
    const double offset = unit_value(
        Vertical_Offset_At + Unit_Value_Bytes * static_cast<std::size_t>(index), name + " offset");
    const double probe = Double_At(settings + Probe_At + 8 * static_cast<std::size_t>(index));
    const auto codes_per_div = static_cast<std::int32_t>(
        Le32(settings + Codes_Per_Div_At + 4 * static_cast<std::size_t>(index)));
    if (!(volts_per_div > 0.0) || !(probe > 0.0) || !std::isfinite(probe) || codes_per_div <= 0) {
        Fail(capture, {.cause = Failure_Cause::Siglent_Vertical,
                       .part = name,
                       .figures = Figures_Of(codes_per_div),
                       .values = {volts_per_div, probe}});
    }
    const double time_per_div = unit_value(Time_Per_Div_At, "time/div");
    const double delay = unit_value(Trigger_Delay_At, "trigger delay");
    const auto divisions = static_cast<std::int32_t>(Le32(settings + Horizontal_Divisions_At));
    if (divisions <= 0 || divisions > Most_Divisions) {
        Fail(capture,
             {.cause = Failure_Cause::Siglent_Divisions, .figures = Figures_Of(divisions)});
    }

    const std::uint64_t channel_bytes = std::uint64_t{samples} * width;
    const std::uint64_t skip =
        data_at - (base + Settings_Bytes) + channel_bytes * static_cast<std::uint64_t>(channel - 1);
    if (capture.Is_Regular_File()) {
        const std::uint64_t needed = data_at + channel_bytes * on.size();
        if (capture.Size() < needed) {
            Fail(capture, {.cause = Failure_Cause::Siglent_Cut_Short,
                           .figures = Figures_Of(samples, on.size(), needed, capture.Size())});
        }
    }
    in.Skip(skip, channel == 1 ? std::string("its header") : "the part before " + name + "'s data");

    Frame_Layout layout;
    layout.coding = width == 1 ? Frame_Layout::Coding::U8 : Frame_Layout::Coding::U16;
    layout.big_endian = order_code == 1;
    layout.frame_bytes = width;
    Source_Info info;
    info.format = "siglent-bin";
    info.channel = channel;
    info.channels = static_cast<int>(on.size());
    info.samples_known = true;
    info.samples = samples;
    // The decoding takes the centre code (128 or 32768) off already: what is left is
    // code - centre.
    info.scale = volts_per_div / codes_per_div * probe;
    info.offset = offset * probe;
    info.interval = 1.0 / rate;
    info.first_time = -(time_per_div * divisions / 2.0) - delay;
    return std::make_unique<Frame_Source>(in, layout, std::move(info));
}

}  // namespace kiravo
