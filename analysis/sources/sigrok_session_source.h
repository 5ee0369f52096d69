#pragma once

#include <memory>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// A sigrok session file (.sr, format version 2): a zip of "version", "metadata" (its sample
// rate and channels) and each analog channel's chunks "analog-1-<index>-<chunk>" of 32-bit
// floats, through libzip. `channel` counts the analog channels from 1, in their order in the
// metadata; values are as stored, sample k at k / sample rate. Regular files only (a zip is
// read from its end). Throws Analysis_Error naming the file: not a zip, no or damaged metadata,
// a sample rate of 0, no analog channel or not the one asked for, an entry whose data does not
// match what the zip declares.
std::unique_ptr<Sample_Source> Open_Sigrok_Session_Source(const Capture_Source& capture,
                                                          int channel);

}  // namespace kiravo
