#pragma once

#include <memory>
#include <string_view>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Whether a file's first bytes are a Keysight (Agilent) waveform file's header: "AG" (or
// Rigol's "RG") and a two-digit version, then the first waveform's header size.
bool Is_Keysight_Bin(std::string_view start);

// A Keysight/Agilent binary waveform file (.bin) of the InfiniiVision and Infiniium scopes, or
// the same layout as Rigol's MSO5000 family writes it:
// its file header, then per waveform a header (points, X increment and origin) and its data
// buffers. The first buffer of waveform `channel` (from 1) is read, 32-bit floats in volts, or
// 64-bit ones; sample k lies at X origin + k * X increment. Throws Analysis_Error naming the
// file: a header cut short or of the wrong size, a waveform it does not have, a buffer longer
// than the file, a kind of buffer it does not read.
std::unique_ptr<Sample_Source> Open_Keysight_Bin_Source(const Capture_Source& capture, int channel);

}  // namespace kiravo
