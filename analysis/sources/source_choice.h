#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// The formats a capture may be in, told by their content.
enum class Capture_Format {
    Text,
    Wav,
    Sound_File,
    Lecroy_Trc,
    Tektronix_Isf,
    Keysight_Bin,
    Sigrok_Session,
    Siglent_Bin
};

// From the capture's first bytes (any length; the first 64 are enough for every format).
Capture_Format Format_Of_Content(std::string_view start);
// The format that a name's extension claims: Text for .csv, .tsv and .txt, a binary format for
// its own extensions, nothing (std::nullopt) for any other name.
std::optional<Capture_Format> Format_Of_Name(std::string_view path);
const char* Format_Words(Capture_Format format);
// The name kiravo-cli's JSON gives a binary format ("wav", "flac", "lecroy-trc", ...), from the
// same first bytes; "csv" for text.
const char* Format_Name(std::string_view start);

// The capture's format by its content. Throws Analysis_Error naming the file when its name says
// one format and its content another, or when a channel (above 1) is asked of a text capture.
Capture_Format Choose_Format(const Capture_Source& capture, std::string_view start, int channel);
// The source of a capture of a binary `format` (nullptr for text), its header read. Throws
// Analysis_Error naming the file when the header cannot be read as the format's.
std::unique_ptr<Sample_Source> Open_Sample_Source(const Capture_Source& capture,
                                                  Capture_Format format, int channel);

// Both: the source of a binary capture's samples, chosen by its content; nullptr for text, which
// the field grammar reads. `channel` counts from 1; 0 means none was asked for (the first, and a
// text capture is read as such). Throws Analysis_Error naming the file when its name says one
// format and its content another, when a channel is asked of a text capture, or when the
// format's source fails to open.
std::unique_ptr<Sample_Source> Open_Sample_Source(const Capture_Source& capture,
                                                  std::string_view start, int channel);

}  // namespace kiravo
