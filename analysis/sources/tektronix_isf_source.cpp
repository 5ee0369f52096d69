#include "analysis/sources/tektronix_isf_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/sources/channel_choice.h"
#include "analysis/sources/frame_source.h"

namespace kiravo {

namespace {

// The preamble is a few hundred bytes; a file whose curve does not start within this is not
// a waveform.
constexpr std::size_t Most_Preamble = std::size_t{64} << 10;

[[noreturn]] void Fail(const Capture_Source& capture, Failure what) {
    what.file = capture.Path();
    what.name = "Tektronix waveform";
    throw Analysis_Error(Analysis_Error::Kind::Bad_Record, std::move(what));
}

bool Starts_With(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The keys by the short forms that every long form starts with: BYT_NR and BYT_N alike.
struct Preamble {
    std::map<std::string, std::string> values;
    std::optional<std::string> Value(std::string_view short_name) const {
        for (const auto& [key, value] : values) {
            if (Starts_With(key, short_name)) return value;
        }
        return std::nullopt;
    }
};

Preamble Parse_Preamble(std::string_view text) {
    Preamble preamble;
    std::size_t at = 0;
    while (at < text.size()) {
        // A field runs to the next semicolon outside quotes.
        std::size_t end = at;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ';')) {
            if (text[end] == '"') quoted = !quoted;
            ++end;
        }
        std::string_view field = text.substr(at, end - at);
        at = end + 1;
        while (!field.empty() &&
               (field.front() == ' ' || field.front() == '\n' || field.front() == '\r')) {
            field.remove_prefix(1);
        }
        const std::size_t space = field.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view key = field.substr(0, space);
        // ":WFMPRE:BYT_NR" and "BYT_NR" name the same key.
        if (const std::size_t colon = key.find_last_of(':'); colon != std::string_view::npos) {
            key.remove_prefix(colon + 1);
        }
        std::string_view value = field.substr(space + 1);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\n' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        preamble.values.emplace(std::string(key), std::string(value));
    }
    return preamble;
}

}  // namespace

bool Is_Tektronix_Isf(std::string_view start) {
    return Starts_With(start, ":WFMPRE:") || Starts_With(start, ":WFMP:") ||
           Starts_With(start, "WFMPRE:") || Starts_With(start, ":WFMOUTPRE:") ||
           Starts_With(start, ":WFMO:");
}

std::unique_ptr<Sample_Source> Open_Tektronix_Isf_Source(const Capture_Source& capture,
                                                         int channel) {
    Forward_Reader in(capture);
    // Read up to the curve's block header, "CURV...#", a byte at a time past the first bytes.
    std::string text;
    std::size_t curve_at = std::string::npos;
    char byte = 0;
    while (text.size() < Most_Preamble) {
        if (in.Read_Up_To(&byte, 1) == 0) break;
        text += byte;
        if (byte == '#') {
            const std::size_t colon = text.rfind(":CURV");
            if (colon != std::string::npos &&
                text.find_first_not_of("URVE ", colon + 5) == text.size() - 1) {
                curve_at = colon;
                break;
            }
        }
    }
    if (curve_at == std::string::npos) {
        Fail(capture, {.cause = Failure_Cause::Isf_No_Curve, .figures = Figures_Of(text.size())});
    }
    const Preamble preamble = Parse_Preamble(std::string_view(text).substr(0, curve_at));
    const auto number = [&](std::string_view key, std::optional<double> otherwise) -> double {
        const std::optional<std::string> value = preamble.Value(key);
        if (!value) {
            if (otherwise) return *otherwise;
            Fail(capture, {.cause = Failure_Cause::Isf_Key_Missing, .part = std::string(key)});
        }
        const Number_Reading read = Read_Decimal(*value);
        if (read.status != Number_Reading::Status::Number) {
            Fail(capture, {.cause = Failure_Cause::Isf_Key_Not_A_Number,
                           .field_text = *value,
                           .part = std::string(key)});
        }
        return read.value;
    };
    const double byte_count = number("BYT_N", std::nullopt);
    if (byte_count != 1 && byte_count != 2) {
        Fail(capture, {.cause = Failure_Cause::Isf_Byte_Count,
                       .field_text = preamble.Value("BYT_N").value_or("")});
    }
    if (const auto encoding = preamble.Value("ENC"); encoding && !Starts_With(*encoding, "BIN")) {
        Fail(capture, {.cause = Failure_Cause::Isf_Encoding, .field_text = *encoding});
    }
    const bool unsigned_points = preamble.Value("BN_F").value_or("RI") == "RP";
    const bool big_endian = preamble.Value("BYT_O").value_or("MSB") != "LSB";
    // An envelope (peak detect) curve is of (minimum, maximum) pairs, each gathered over two
    // XINCR from the time of its first point: its minimums and its maximums are two channels.
    const bool envelope = Starts_With(preamble.Value("PT_F").value_or("Y"), "ENV");
    const int channels = envelope ? 2 : 1;
    Check_Channel(
        capture.Path(),
        envelope ? "Tektronix envelope waveform (1: minimums, 2: maximums)" : "Tektronix waveform",
        channel, channels);
    // The block header: one digit giving how many digits the length has.
    char digits = 0;
    in.Read_Exactly(&digits, 1, "its curve's block header");
    if (digits < '1' || digits > '9') {
        Fail(capture,
             {.cause = Failure_Cause::Isf_Block_Digit, .field_text = std::string(1, digits)});
    }
    std::string length_text(static_cast<std::size_t>(digits - '0'), '\0');
    in.Read_Exactly(length_text.data(), length_text.size(), "its curve's block header");
    std::uint64_t curve_bytes = 0;
    const auto [end, error] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), curve_bytes);
    if (error != std::errc() || end != length_text.data() + length_text.size()) {
        Fail(capture, {.cause = Failure_Cause::Isf_Length_Not_A_Number, .field_text = length_text});
    }
    Frame_Layout layout;
    const auto width = static_cast<std::size_t>(byte_count);
    const std::size_t points_a_sample = envelope ? 2 : 1;
    layout.frame_bytes = points_a_sample * width;
    layout.at = static_cast<std::size_t>(std::max(channel, 1) - 1) * width;
    layout.big_endian = big_endian;
    layout.coding = width == 1
                        ? (unsigned_points ? Frame_Layout::Coding::U8 : Frame_Layout::Coding::S8)
                        : (unsigned_points ? Frame_Layout::Coding::U16 : Frame_Layout::Coding::S16);
    Source_Info info;
    info.format = "tektronix-isf";
    info.samples_known = true;
    info.channel = std::max(channel, 1);
    info.channels = channels;
    info.samples = curve_bytes / layout.frame_bytes;
    const double y_multiplier = number("YMU", std::nullopt);
    const double y_zero = number("YZE", 0.0);
    // An unsigned point was made signed (less 2^(bits - 1)) by the decoding; the offset gives
    // that back.
    const double y_offset =
        number("YOF", 0.0) - (unsigned_points ? (width == 1 ? 128.0 : 32768.0) : 0.0);
    info.scale = y_multiplier;
    info.offset = y_zero - y_offset * y_multiplier;
    const double x_increment = number("XIN", std::nullopt);
    if (x_increment == 0.0) Fail(capture, {.cause = Failure_Cause::Isf_Zero_Increment});
    info.first_time = number("XZE", 0.0) - number("PT_O", 0.0) * x_increment;
    info.interval = envelope ? 2.0 * x_increment : x_increment;
    if (capture.Is_Regular_File() && in.Left() < curve_bytes) {
        Fail(capture, {.cause = Failure_Cause::Isf_Cut_Short,
                       .part = envelope ? "pairs" : "points",
                       .figures = Figures_Of(info.samples, in.Left() / layout.frame_bytes)});
    }
    return std::make_unique<Frame_Source>(in, layout, std::move(info));
}

}  // namespace kiravo
