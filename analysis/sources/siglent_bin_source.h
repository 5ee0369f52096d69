#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Whether a file's first bytes (64 are enough) are the header of a Siglent SDS binary waveform
// file: its version word (2 or 4) at offset 0, and the first fields plausible (channel flags
// of 0 or 1 with one channel on, a scale of a known magnitude). Siglent's files have no magic,
// so this is asked after every format that has one.
bool Is_Siglent_Bin(std::string_view start);

// The names of the analog channels that are on ("C1", "C3", ...), in file order, from the same
// first bytes: what --channel counts.
std::vector<std::string> Siglent_Channel_Names(std::string_view start);

// A Siglent SDS binary waveform file (.bin) of version 2 (SDS1000X-E after firmware 1.3.21,
// SDS2000X-E, SDS2000X Plus, ...) or 4 (SDS5000X after 0.8.6, SDS2000X Plus after 1.2.6): a
// header of settings, then the data of each analog channel that is on, one after another,
// unsigned bytes or 16-bit words. Channel `channel` (from 1) of those on is read; its volts are
// (code - centre) * volts/div / codes/div + offset, times the probe's factor, and sample k lies
// at -(time/div * divisions / 2) - trigger delay + k / sample rate. Throws Analysis_Error
// naming the file: a header cut short or implausible (a zero sample rate or scale, an unknown
// magnitude or data width), a channel it does not have, data longer than the file.
std::unique_ptr<Sample_Source> Open_Siglent_Bin_Source(const Capture_Source& capture, int channel);

}  // namespace kiravo
