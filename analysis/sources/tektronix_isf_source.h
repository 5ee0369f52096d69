#pragma once

#include <memory>
#include <string_view>

#include "analysis/input/capture_source.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// Whether a file's first bytes are a Tektronix waveform preamble (":WFMPRE:" or its short
// and newer forms).
bool Is_Tektronix_Isf(std::string_view start);

// A Tektronix ISF file (TDS, DPO, MSO, MDO): its preamble of "KEY value;" pairs, long or short
// names, then ":CURVE #<digits><length>" and the binary curve of 8- or 16-bit samples, signed
// (RI) or not (RP), either byte order. The value in volts is (raw - YOFF) * YMULT + YZERO,
// worked out as raw * YMULT + (YZERO - YOFF * YMULT); sample k lies at XZERO + (k - PT_OFF) *
// XINCR. One waveform a file. Throws Analysis_Error naming the file: a preamble without its
// keys or curve, ASCII encoding, a curve longer than the file.
std::unique_ptr<Sample_Source> Open_Tektronix_Isf_Source(const Capture_Source& capture,
                                                         int channel);

}  // namespace kiravo
