#include "analysis/sources/lecroy_trc_source.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

constexpr std::size_t Descriptor_Bytes = 346;
// More segments than any scope keeps; bounds what the trigger times take (16 bytes each).
constexpr std::uint64_t Most_Segments = std::uint64_t{1} << 20;

[[noreturn]] void Fail(const Capture_Source& capture, Failure what) {
    what.file = capture.Path();
    what.name = "LeCroy waveform";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(what));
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
    // Remote transfers saved one after another ("C1:WF ALL,#9...WAVEDESC...", then C2's) are
    // the file's waveforms in turn; the ones before the channel asked for are passed over.
    std::array<char, Descriptor_Bytes> descriptor{};
    for (int waveform = 1;; ++waveform) {
        std::array<char, 64> lead{};
        const std::size_t lead_bytes = in.Read_Up_To(lead.data(), lead.size());
        const auto offset = Lecroy_Descriptor_Offset(std::string_view(lead.data(), lead_bytes));
        if (!offset && waveform == 1) Fail(capture, {.cause = Failure_Cause::Trc_No_Descriptor});
        if (!offset) Check_Channel(capture.Path(), "LeCroy waveform", channel, waveform - 1);
        // Read again from the descriptor's start: the lead holds its first bytes (never all of
        // them: the lead is shorter).
        const std::size_t in_lead = lead_bytes - *offset;
        std::memcpy(descriptor.data(), lead.data() + *offset, in_lead);
        in.Read_Exactly(descriptor.data() + in_lead, descriptor.size() - in_lead,
                        "its WAVEDESC block");
        if (waveform == channel) break;
        // COMM_ORDER: 1 is low byte first; 0 (the same either way round) high byte first.
        const Fields skipped{descriptor.data(), Le16(descriptor.data() + 34) != 1};
        std::uint64_t after = 0;
        for (const std::size_t at : {36U, 40U, 44U, 48U, 52U, 56U, 60U, 64U, 68U, 72U}) {
            const std::int32_t length = skipped.Long(at);
            if (length < 0) Fail(capture, {.cause = Failure_Cause::Trc_Negative_Block});
            after += static_cast<std::uint64_t>(length);
        }
        if (after < Descriptor_Bytes) {
            Fail(capture, {.cause = Failure_Cause::Trc_Descriptor_Cut,
                           .figures = Figures_Of(Descriptor_Bytes)});
        }
        in.Skip(after - Descriptor_Bytes, "its waveform " + std::to_string(waveform));
    }
    // COMM_ORDER: 1 is low byte first; 0 (the same either way round) high byte first.
    const bool big_endian = Le16(descriptor.data() + 34) != 1;
    const Fields field{descriptor.data(), big_endian};
    const std::int32_t comm_type = field.Word(32);
    if (comm_type != 0 && comm_type != 1) {
        Fail(capture, {.cause = Failure_Cause::Trc_Comm_Type, .figures = Figures_Of(comm_type)});
    }
    const std::int32_t lengths[] = {field.Long(36), field.Long(40), field.Long(44), field.Long(48),
                                    field.Long(52), field.Long(56), field.Long(60)};
    for (const std::int32_t length : lengths) {
        if (length < 0) Fail(capture, {.cause = Failure_Cause::Trc_Negative_Block});
    }
    const std::int64_t descriptor_length = lengths[0];
    if (descriptor_length < static_cast<std::int64_t>(Descriptor_Bytes)) {
        Fail(capture, {.cause = Failure_Cause::Trc_Descriptor_Length,
                       .figures = Figures_Of(descriptor_length, Descriptor_Bytes)});
    }
    Frame_Layout layout;
    layout.coding = comm_type == 0 ? Frame_Layout::Coding::S8 : Frame_Layout::Coding::S16;
    layout.big_endian = big_endian;
    layout.frame_bytes = comm_type == 0 ? 1 : 2;
    Source_Info info;
    info.format = "lecroy-trc";
    info.channel = channel;
    info.channels = channel;  // at least: the ones after it are not looked for
    info.samples_known = true;
    info.samples = static_cast<std::uint64_t>(lengths[6]) / layout.frame_bytes;
    const double gain = field.Float(156);
    const double vertical_offset = field.Float(160);
    info.scale = gain;
    info.offset = -vertical_offset;
    info.interval = field.Float(176);
    info.first_time = field.Double(180);
    if (!std::isfinite(gain) || !std::isfinite(vertical_offset)) {
        Fail(capture, {.cause = Failure_Cause::Trc_Gain_Not_Finite});
    }
    if (!std::isfinite(info.interval) || info.interval == 0.0 || !std::isfinite(info.first_time)) {
        Fail(capture, {.cause = Failure_Cause::Trc_Interval_Not_Finite});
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
            Fail(capture, {.cause = Failure_Cause::Trc_Segments_Disagree,
                           .figures = Figures_Of(segments, trigger_bytes)});
        }
        // Only the segments' pairs are kept; the file must hold the block before any of it is.
        if (capture.Is_Regular_File() && trigger_bytes > in.Left()) {
            Fail(capture, {.cause = Failure_Cause::Trc_Trigger_Block_Too_Long,
                           .figures = Figures_Of(trigger_bytes)});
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
        if (info.segment_samples == 0)
            Fail(capture, {.cause = Failure_Cause::Trc_More_Segments_Than_Samples});
    } else {
        in.Skip(trigger_bytes, "its trigger-time block");
    }
    in.Skip(static_cast<std::uint64_t>(lengths[4]) + static_cast<std::uint64_t>(lengths[5]),
            "the blocks before its samples");
    if (capture.Is_Regular_File() && in.Left() < info.samples * layout.frame_bytes) {
        Fail(capture, {.cause = Failure_Cause::Trc_Cut_Short,
                       .figures = Figures_Of(info.samples, in.Left() / layout.frame_bytes)});
    }
    return std::make_unique<Frame_Source>(in, layout, std::move(info));
}

}  // namespace kiravo
