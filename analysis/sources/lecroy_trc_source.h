#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Where a LeCroy waveform's descriptor (its WAVEDESC block) starts in the first bytes of a
// file: at 0 in a file the scope saved, after the "#9nnnnnnnnn" of a block read remotely.
std::optional<std::size_t> Lecroy_Descriptor_Offset(std::string_view start);

// A LeCroy waveform (.trc): its WAVEDESC block of the LECROY_2_x templates, then 8-bit (byte)
// or 16-bit (word) samples, high or low byte first as its COMM_ORDER says. The value in volts
// is VERTICAL_GAIN * raw - VERTICAL_OFFSET; sample k lies at HORIZ_OFFSET + k *
// HORIZ_INTERVAL, or, in a sequence acquisition, at its segment's trigger time and offset
// plus its place in the segment. A file of remote transfers saved one after another holds
// several waveforms: `channel` N reads the Nth. Throws
// Analysis_Error naming the file: a descriptor cut short, counts that do not fit the file, a
// zero interval, a gain that is not a finite number.
std::unique_ptr<Sample_Source> Open_Lecroy_Trc_Source(const Capture_Source& capture, int channel);

}  // namespace kiravo
