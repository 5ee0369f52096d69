#include "analysis/sources/capture_description.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "analysis/core/analysis_error.h"
#include "analysis/input/capture_source.h"
#include "analysis/sources/lecroy_trc_source.h"
#include "analysis/sources/siglent_bin_source.h"

namespace kiravo {

namespace {

// The header bytes at `offset`, fewer where the file ends.
std::string Bytes_At(const Capture_Source& capture, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const std::size_t n = capture.Read(offset + got, bytes.data() + got, length - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

std::uint32_t Le32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

std::uint16_t Int16(const char* at, bool big_endian) {
    const auto a = static_cast<unsigned char>(at[0]);
    const auto b = static_cast<unsigned char>(at[1]);
    return static_cast<std::uint16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
}

// A fixed-size text field of a header: up to its first NUL, blanks taken off the end.
std::string Header_Text(std::string_view field) {
    field = field.substr(0, std::min(field.size(), field.find('\0')));
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.remove_suffix(1);
    return std::string(field);
}

// Each waveform's label (the 16 bytes at 112 of its header), walking over the data buffers.
std::vector<std::string> Keysight_Labels(const Capture_Source& capture, int waveforms) {
    std::vector<std::string> labels;
    std::uint64_t at = 12;
    for (int w = 0; w < waveforms && w < Most_Described_Channels; ++w) {
        const std::string header = Bytes_At(capture, at, 140);
        if (header.size() < 140) break;
        labels.push_back(Header_Text(std::string_view(header).substr(112, 16)));
        at += Le32(header.data());
        const std::uint32_t buffers = std::min<std::uint32_t>(Le32(header.data() + 8), 64);
        for (std::uint32_t b = 0; b < buffers; ++b) {
            const std::string buffer = Bytes_At(capture, at, 12);
            if (buffer.size() < 12) return labels;
            at += std::uint64_t{Le32(buffer.data())} + Le32(buffer.data() + 8);
        }
    }
    return labels;
}

// WFID "Ch1, DC coupling, ..." (WFI in the short names of newer scopes).
std::string Tektronix_Waveform_Id(const Capture_Source& capture) {
    const std::string preamble = Bytes_At(capture, 0, 4096);
    const std::size_t curve = preamble.find("CURV");
    const std::string_view keys = std::string_view(preamble).substr(0, curve);
    for (std::size_t key = keys.find("WFI"); key != std::string_view::npos;
         key = keys.find("WFI", key + 3)) {
        const std::size_t open = keys.find('"', key);
        const std::size_t close = open == std::string_view::npos ? open : keys.find('"', open + 1);
        if (close == std::string_view::npos) break;
        // The key stands alone: after ':' or ';' or at the start, and only blanks before the quote.
        const std::string_view between = keys.substr(key + 3, open - key - 3);
        if (between.find_first_not_of("D ") != std::string_view::npos) continue;
        return std::string(keys.substr(open + 1, close - open - 1));
    }
    return {};
}

// The first waveform's source (C1 to C4) and the scope that saved it, from its WAVEDESC.
std::string Lecroy_Source_Name(const Capture_Source& capture, std::string_view start) {
    const auto offset = Lecroy_Descriptor_Offset(start);
    if (!offset) return {};
    const std::string desc = Bytes_At(capture, *offset, 346);
    if (desc.size() < 346) return {};
    const bool big_endian = Int16(desc.data() + 34, false) == 0;
    const std::uint16_t source = Int16(desc.data() + 344, big_endian);
    std::string instrument = Header_Text(std::string_view(desc).substr(76, 16));
    if (source > 3) return instrument;
    std::string name = "C";
    name += std::to_string(source + 1);
    if (!instrument.empty()) {
        name += " (";
        name += instrument;
        name += ')';
    }
    return name;
}

// "analogN=name" of the metadata's [device 1], in the order of N.
std::vector<std::string> Sigrok_Analog_Names(const std::string& path) {
    int error = 0;
    const std::unique_ptr<zip_t, int (*)(zip_t*)> archive(
        zip_open(path.c_str(), ZIP_RDONLY, &error), zip_close);
    if (!archive) return {};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), "metadata", 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > (1U << 20)) {
        return {};
    }
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(
        zip_fopen(archive.get(), "metadata", 0), zip_fclose);
    if (!entry) return {};
    std::string text(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_fread(entry.get(), text.data(), text.size());
    if (got < 0) return {};
    text.resize(static_cast<std::size_t>(got));
    std::map<int, std::string> names;
    std::istringstream lines(text);
    std::string line;
    bool in_device = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            in_device = line == "[device 1]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_device || !line.starts_with("analog") || equals == std::string::npos) continue;
        const std::string number = line.substr(6, equals - 6);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            number.size() > 6) {
            continue;
        }
        names[std::stoi(number)] = line.substr(equals + 1);
    }
    std::vector<std::string> ordered;
    ordered.reserve(names.size());
    for (const auto& [number, name] : names) ordered.push_back(name);
    return ordered;
}

std::vector<std::string> Names_In_Header(const Capture_Source& capture, std::string_view start,
                                         Capture_Format format, int channels) {
    switch (format) {
        case Capture_Format::Keysight_Bin:
            return Keysight_Labels(capture, channels);
        case Capture_Format::Tektronix_Isf:
            return {Tektronix_Waveform_Id(capture)};
        case Capture_Format::Lecroy_Trc:
            return {Lecroy_Source_Name(capture, start)};
        case Capture_Format::Sigrok_Session:
            return Sigrok_Analog_Names(capture.Path());
        case Capture_Format::Siglent_Bin:
            return Siglent_Channel_Names(start);
        case Capture_Format::Text:
        case Capture_Format::Wav:
        case Capture_Format::Sound_File:
            break;
    }
    return {};
}

}  // namespace

Capture_Description Describe_Capture(const std::string& path) {
    Capture_Description description;
    std::string start;
    {
        const Capture_Source capture(path);
        if (!capture.Is_Regular_File()) {
            throw Analysis_Error(
                Analysis_Error::Kind::Open_Failed,
                Failure{.cause = Failure_Cause::Not_Regular_For_Description, .file = path});
        }
        start = std::string(capture.Start(64));
        description.format = Choose_Format(capture, start, 0);
    }
    description.format_name = Format_Name(start);
    description.format_words = Format_Words(description.format);
    if (description.format == Capture_Format::Text) return description;
    // Each channel from a source of its own, opened afresh: a source may read its file forwards.
    for (int channel = 1;; ++channel) {
        const Capture_Source capture(path);
        const auto source = Open_Sample_Source(capture, description.format, channel);
        if (channel == 1) {
            description.channel_count = source->Info().channels;
            std::vector<std::string> names =
                Names_In_Header(capture, start, description.format, description.channel_count);
            names.resize(static_cast<std::size_t>(
                std::min(description.channel_count, Most_Described_Channels)));
            for (std::string& name : names) description.channels.push_back({std::move(name), {}});
        }
        description.channels[static_cast<std::size_t>(channel - 1)].info = source->Info();
        if (channel >= static_cast<int>(description.channels.size())) break;
    }
    return description;
}

std::string Channel_Label(const Capture_Description& description, int channel) {
    const auto at = static_cast<std::size_t>(channel - 1);
    if (channel >= 1 && at < description.channels.size() &&
        !description.channels[at].name.empty()) {
        return description.channels[at].name;
    }
    const bool sound = description.format == Capture_Format::Wav ||
                       description.format == Capture_Format::Sound_File;
    if (sound && description.channel_count == 2) return channel == 1 ? "left" : "right";
    const bool waveforms = description.format == Capture_Format::Keysight_Bin ||
                           description.format == Capture_Format::Lecroy_Trc ||
                           description.format == Capture_Format::Tektronix_Isf;
    std::string label = waveforms ? "Waveform " : "Channel ";
    label += std::to_string(channel);
    return label;
}

}  // namespace kiravo
