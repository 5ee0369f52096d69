#pragma once

#include <memory>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// A RIFF WAVE file: PCM of 8 (unsigned), 16, 24 or 32 bits, IEEE floats of 32 or 64 bits,
// plain or WAVE_FORMAT_EXTENSIBLE. Read forwards only, so a WAV through a pipe or a FIFO is read
// as it streams; a data chunk whose size is left open (0 or 0xFFFFFFFF, as a writer to a pipe
// leaves it) runs to the end. Values in full-scale units: integers from -1 to 1 (-128 to 127
// over 128 for 8 bits, and so on), floats as stored. `channel` counts from 1. Throws
// Analysis_Error naming the file: no fmt chunk, zero channels, a zero sample rate, a coding it
// does not read, a channel it does not have, a file shorter than its data chunk.
std::unique_ptr<Sample_Source> Open_Wav_Source(const Capture_Source& capture, int channel);

}  // namespace kiravo
