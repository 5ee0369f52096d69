#pragma once

#include <memory>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// A sound file that libsndfile reads (FLAC, AIFF, Ogg, AU and the rest), from a regular file or
// as it streams through a pipe or a FIFO: integers in full-scale units (-1 to 1), floats as
// stored. `channel` counts from 1. Throws Analysis_Error naming the file: one libsndfile cannot
// read, a stream whose decoder seeks where a stream cannot go, zero channels or rate, a channel
// it does not have, a decoding failure.
std::unique_ptr<Sample_Source> Open_Sound_File_Source(const Capture_Source& capture, int channel);

}  // namespace kiravo
