#include "analysis/sources/source_choice.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/sources/keysight_bin_source.h"
#include "analysis/sources/lecroy_trc_source.h"
#include "analysis/sources/siglent_bin_source.h"
#include "analysis/sources/sigrok_session_source.h"
#include "analysis/sources/sound_file_source.h"
#include "analysis/sources/tektronix_isf_source.h"
#include "analysis/sources/wav_source.h"

namespace kiravo {

namespace {

bool Starts_With(std::string_view text, std::string_view prefix, std::size_t at = 0) {
    return text.size() >= at + prefix.size() && text.substr(at, prefix.size()) == prefix;
}

std::string Lower_Extension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

Capture_Format Format_Of_Content(std::string_view start) {
    if (Starts_With(start, "RIFF") && Starts_With(start, "WAVE", 8)) return Capture_Format::Wav;
    if (Starts_With(start, "RF64") && Starts_With(start, "WAVE", 8)) return Capture_Format::Wav;
    // What else libsndfile reads: Core Audio, Sony Wave64 (its "riff" GUID), NIST SPHERE, the
    // Amiga's 8SVX, little-endian AU.
    if (Starts_With(start, "caff") || Starts_With(start, "riff\x2e\x91\xcf\x11") ||
        Starts_With(start, "NIST_1A") ||
        (Starts_With(start, "FORM") && Starts_With(start, "8SVX", 8)) ||
        Starts_With(start, "dns.")) {
        return Capture_Format::Sound_File;
    }
    if (Starts_With(start, "fLaC") || Starts_With(start, "OggS") ||
        (Starts_With(start, "FORM") &&
         (Starts_With(start, "AIFF", 8) || Starts_With(start, "AIFC", 8))) ||
        Starts_With(start, ".snd")) {
        return Capture_Format::Sound_File;
    }
    // A LeCroy file starts with its descriptor, or with the SCPI block header before it.
    if (Lecroy_Descriptor_Offset(start)) return Capture_Format::Lecroy_Trc;
    if (Is_Tektronix_Isf(start)) return Capture_Format::Tektronix_Isf;
    if (Is_Keysight_Bin(start)) return Capture_Format::Keysight_Bin;
    // Any zip: a sigrok session, or an error saying it is not one.
    if (Starts_With(start, std::string_view("PK\x03\x04", 4)))
        return Capture_Format::Sigrok_Session;
    // No magic: told by its version word and its header's first fields, after all the others.
    if (Is_Siglent_Bin(start)) return Capture_Format::Siglent_Bin;
    return Capture_Format::Text;
}

std::optional<Capture_Format> Format_Of_Name(std::string_view path) {
    const std::string extension = Lower_Extension(path);
    if (extension == "csv" || extension == "tsv" || extension == "txt") return Capture_Format::Text;
    if (extension == "wav" || extension == "wave") return Capture_Format::Wav;
    if (extension == "flac" || extension == "aif" || extension == "aiff" || extension == "ogg" ||
        extension == "au" || extension == "caf" || extension == "w64") {
        return Capture_Format::Sound_File;
    }
    if (extension == "trc") return Capture_Format::Lecroy_Trc;
    if (extension == "isf") return Capture_Format::Tektronix_Isf;
    if (extension == "sr") return Capture_Format::Sigrok_Session;
    return std::nullopt;
}

const char* Format_Words(Capture_Format format) {
    switch (format) {
        case Capture_Format::Text:
            return "text (a CSV capture)";
        case Capture_Format::Wav:
            return "a WAV sound file";
        case Capture_Format::Sound_File:
            return "a sound file (FLAC, AIFF, Ogg, AU, CAF, W64, ...)";
        case Capture_Format::Lecroy_Trc:
            return "a LeCroy TRC waveform";
        case Capture_Format::Tektronix_Isf:
            return "a Tektronix ISF waveform";
        case Capture_Format::Keysight_Bin:
            return "a Keysight BIN waveform file";
        case Capture_Format::Sigrok_Session:
            return "a sigrok session (a zip)";
        case Capture_Format::Siglent_Bin:
            return "a Siglent BIN waveform file";
    }
    return "";
}

const char* Format_Name(std::string_view start) {
    switch (Format_Of_Content(start)) {
        case Capture_Format::Text:
            return "csv";
        case Capture_Format::Wav:
            return "wav";
        case Capture_Format::Sound_File:
            if (Starts_With(start, "fLaC")) return "flac";
            if (Starts_With(start, "FORM")) return "aiff";
            if (Starts_With(start, "OggS")) return "ogg";
            if (Starts_With(start, "caff")) return "caf";
            if (Starts_With(start, "riff")) return "w64";
            if (Starts_With(start, "NIST")) return "nist";
            return "au";
        case Capture_Format::Lecroy_Trc:
            return "lecroy-trc";
        case Capture_Format::Tektronix_Isf:
            return "tektronix-isf";
        case Capture_Format::Keysight_Bin:
            return Starts_With(start, "R") ? "rigol-bin" : "keysight-bin";
        case Capture_Format::Sigrok_Session:
            return "sigrok-sr";
        case Capture_Format::Siglent_Bin:
            return "siglent-bin";
    }
    return "csv";
}

Capture_Format Choose_Format(const Capture_Source& capture, std::string_view start, int channel) {
    const Capture_Format format = Format_Of_Content(start);
    if (const auto named = Format_Of_Name(capture.Path()); named && *named != format) {
        throw Analysis_Error(Analysis_Error::Kind::Bad_Layout,
                             Failure{.cause = Failure_Cause::Named_As_Another_Format,
                                     .file = capture.Path(),
                                     .name = Format_Words(*named),
                                     .part = Format_Words(format)});
    }
    if (format == Capture_Format::Text && channel > 1) {
        throw Analysis_Error(
            Analysis_Error::Kind::Bad_Layout,
            Failure{.cause = Failure_Cause::Text_Has_No_Channels, .file = capture.Path()});
    }
    return format;
}

std::unique_ptr<Sample_Source> Open_Sample_Source(const Capture_Source& capture,
                                                  Capture_Format format, int channel) {
    channel = std::max(channel, 1);
    switch (format) {
        case Capture_Format::Text:
            return nullptr;
        case Capture_Format::Wav:
            return Open_Wav_Source(capture, channel);
        case Capture_Format::Sound_File:
            return Open_Sound_File_Source(capture, channel);
        case Capture_Format::Lecroy_Trc:
            return Open_Lecroy_Trc_Source(capture, channel);
        case Capture_Format::Tektronix_Isf:
            return Open_Tektronix_Isf_Source(capture, channel);
        case Capture_Format::Keysight_Bin:
            return Open_Keysight_Bin_Source(capture, channel);
        case Capture_Format::Sigrok_Session:
            return Open_Sigrok_Session_Source(capture, channel);
        case Capture_Format::Siglent_Bin:
            return Open_Siglent_Bin_Source(capture, channel);
    }
    return nullptr;
}

std::unique_ptr<Sample_Source> Open_Sample_Source(const Capture_Source& capture,
                                                  std::string_view start, int channel) {
    return Open_Sample_Source(capture, Choose_Format(capture, start, channel), channel);
}

}  // namespace kiravo
