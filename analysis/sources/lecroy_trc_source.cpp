#include "analysis/sources/lecroy_trc_source.h"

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

constexpr std::size_t Descriptor_Bytes = 346;
// More segments than any scope keeps; bounds what the trigger times take (16 bytes each).
constexpr std::uint64_t Most_Segments = std::uint64_t{1} << 20;

[[noreturn]] void Fail(const Capture_Source& capture, const std::string& what) {
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record,
                         "The LeCroy waveform \"" + capture.Path() + "\" " + what);
}

struct Fields {
    const char* at;
    bool big_endian;
    std::int32_t Long(std::size_t offset) const {
        return static_cast<std::int32_t>(big_endian ? Be32(at + offset) : Le32(at + offset));
    }
    std::int32_t Word(std::size_t offset) const {
        return static_cast<std::int16_t>(big_endian ? Be16(at + offset) : Le16(at + offset));
    }
    double Float(std::size_t offset) const {
        return static_cast<double>(
            std::bit_cast<float>(big_endian ? Be32(at + offset) : Le32(at + offset)));
    }
    double Double(std::size_t offset) const {
        return std::bit_cast<double>(big_endian ? Be64(at + offset) : Le64(at + offset));
    }
};

}  // namespace

std::optional<std::size_t> Lecroy_Descriptor_Offset(std::string_view start) {
    const std::size_t at = start.substr(0, 64).find("WAVEDESC");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::unique_ptr<Sample_Source> Open_Lecroy_Trc_Source(const Capture_Source& capture, int channel) {
    Forward_Reader in(capture);
    std::array<char, 64> lead{};
    const std::size_t lead_bytes = in.Read_Up_To(lead.data(), lead.size());
    const auto offset = Lecroy_Descriptor_Offset(std::string_view(lead.data(), lead_bytes));
    if (!offset) Fail(capture, "has no WAVEDESC block in its first 64 bytes.");
    // Read again from the descriptor's start: the lead may hold part of it.
    std::array<char, Descriptor_Bytes> descriptor{};
    const std::size_t in_lead = lead_bytes - *offset;
    std::memcpy(descriptor.data(), lead.data() + *offset, std::min(in_lead, descriptor.size()));
    in.Read_Exactly(descriptor.data() + in_lead, descriptor.size() - in_lead, "its WAVEDESC block");
    // COMM_ORDER: 1 is low byte first; 0 (the same either way round) high byte first.
    const bool big_endian = Le16(descriptor.data() + 34) != 1;
    const Fields field{descriptor.data(), big_endian};
    const std::int32_t comm_type = field.Word(32);
    if (comm_type != 0 && comm_type != 1) {
        Fail(capture,
             "has COMM_TYPE " + std::to_string(comm_type) + "; 0 (byte) or 1 (word) is read.");
    }
    const std::int32_t lengths[] = {field.Long(36), field.Long(40), field.Long(44), field.Long(48),
                                    field.Long(52), field.Long(56), field.Long(60)};
    for (const std::int32_t length : lengths) {
        if (length < 0) Fail(capture, "declares a block of negative length in its WAVEDESC.");
    }
    const std::int64_t descriptor_length = lengths[0];
    if (descriptor_length < static_cast<std::int64_t>(Descriptor_Bytes)) {
        Fail(capture, "declares a WAVEDESC of " + std::to_string(descriptor_length) +
                          " bytes; it has at least " + std::to_string(Descriptor_Bytes) + ".");
    }
    Check_Channel(capture.Path(), "LeCroy waveform", channel, 1);
    Frame_Layout layout;
    layout.coding = comm_type == 0 ? Frame_Layout::Coding::S8 : Frame_Layout::Coding::S16;
    layout.big_endian = big_endian;
    layout.frame_bytes = comm_type == 0 ? 1 : 2;
    Source_Info info;
    info.format = "lecroy-trc";
    info.samples_known = true;
    info.samples = static_cast<std::uint64_t>(lengths[6]) / layout.frame_bytes;
    const double gain = field.Float(156);
    const double vertical_offset = field.Float(160);
    info.scale = gain;
    info.offset = -vertical_offset;
    info.interval = field.Float(176);
    info.first_time = field.Double(180);
    if (!std::isfinite(gain) || !std::isfinite(vertical_offset)) {
        Fail(capture, "has a VERTICAL_GAIN or VERTICAL_OFFSET that is not a finite number.");
    }
    if (!std::isfinite(info.interval) || info.interval == 0.0 || !std::isfinite(info.first_time)) {
        Fail(capture, "has a HORIZ_INTERVAL of 0 or a time that is not a finite number.");
    }
    in.Skip(static_cast<std::uint64_t>(descriptor_length) - Descriptor_Bytes +
                static_cast<std::uint64_t>(lengths[1]) + static_cast<std::uint64_t>(lengths[2]),
            "the blocks before its samples");
    const std::int32_t segments = field.Long(144);
    const auto trigger_bytes = static_cast<std::uint64_t>(lengths[3]);
    if (trigger_bytes > 0 && segments > 1) {
        // A sequence: each segment's trigger time and offset, 8-byte floats each.
        if (static_cast<std::uint64_t>(segments) > Most_Segments ||
            trigger_bytes < 16 * static_cast<std::uint64_t>(segments)) {
            Fail(capture, "declares " + std::to_string(segments) +
                              " segments and a trigger-time block of " +
                              std::to_string(trigger_bytes) + " bytes, which do not agree.");
        }
        // Only the segments' pairs are kept; the file must hold the block before any of it is.
        if (capture.Is_Regular_File() && trigger_bytes > in.Left()) {
            Fail(capture, "declares a trigger-time block of " + std::to_string(trigger_bytes) +
                              " bytes, more than the file holds.");
        }
        std::vector<char> times(16 * static_cast<std::size_t>(segments));
        in.Read_Exactly(times.data(), times.size(), "its trigger-time block");
        in.Skip(trigger_bytes - times.size(), "its trigger-time block");
        const Fields time_field{times.data(), big_endian};
        for (std::int32_t s = 0; s < segments; ++s) {
            const auto at = static_cast<std::size_t>(s) * 16;
            info.segment_starts.push_back(time_field.Double(at) + time_field.Double(at + 8));
        }
        info.segment_samples = info.samples / static_cast<std::uint64_t>(segments);
        if (info.segment_samples == 0) Fail(capture, "declares more segments than samples.");
    } else {
        in.Skip(trigger_bytes, "its trigger-time block");
    }
    in.Skip(static_cast<std::uint64_t>(lengths[4]) + static_cast<std::uint64_t>(lengths[5]),
            "the blocks before its samples");
    if (capture.Is_Regular_File() && in.Left() < info.samples * layout.frame_bytes) {
        Fail(capture, "declares " + std::to_string(info.samples) +
                          " samples, but the file holds only " +
                          std::to_string(in.Left() / layout.frame_bytes) +
                          " after its descriptor: it is cut short.");
    }
    return std::make_unique<Frame_Source>(in, layout, std::move(info));
}

}  // namespace kiravo
