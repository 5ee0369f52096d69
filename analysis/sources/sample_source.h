#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiravo {

// How a source holds its samples in the blocks it gives: raw integers of one width, or floating
// point numbers.
enum class Sample_Kind : std::uint8_t { Int8, Int16, Int32, Float32, Float64 };

std::size_t Sample_Bytes(Sample_Kind kind);

// What a source says of itself before its first sample: for the user (kiravo-cli's JSON) and
// for the reading, which turns the thresholds into raw units from it once.
struct Source_Info {
    std::string format;  // "wav", "flac", "lecroy-trc", ...
    int channel = 1;     // the channel or waveform read, from 1
    int channels = 1;
    bool samples_known = false;  // false for a stream read to its end
    std::uint64_t samples = 0;   // of the channel read, when known
    Sample_Kind kind = Sample_Kind::Int16;
    // The sample's value is raw * scale + offset in 64-bit floating point: one product and one
    // sum, each rounded (never fused, so that the raw bounds of a threshold agree with it).
    double scale = 1.0;
    double offset = 0.0;
    // The time of sample k (from 0): k / rate when rate is above 0 (a sound file's samples lie
    // at whole periods of its rate), else first_time + k * interval.
    double rate = 0.0;
    double first_time = 0.0;
    double interval = 0.0;
    // A sequence (segmented) acquisition: segments of `segment_samples` samples each, segment s
    // starting at segment_starts[s], its samples `interval` apart.
    std::uint64_t segment_samples = 0;
    std::vector<double> segment_starts;
};

struct Sample_Block {
    const void* data = nullptr;  // `count` samples of Source_Info::kind, in the machine's order
    std::size_t count = 0;
};

// The samples of a regular file read at any place, from any thread at once: what lets the
// reading share a file among threads.
class Random_Access_Samples {
  public:
    virtual ~Random_Access_Samples() = default;
    // `count` samples from sample `first` into `out` (room for them, of Source_Info::kind);
    // `scratch` is the caller's to reuse. Throws Analysis_Error when the file is cut short.
    virtual void Read_At(std::uint64_t first, std::size_t count, void* out,
                         std::vector<char>& scratch) const = 0;
};

// A source of samples in file order, in blocks: one implementation per file format. The
// reading, the detector, the rate file and the views never know which one they read.
class Sample_Source {
  public:
    virtual ~Sample_Source() = default;
    // Where the samples can also be read at any place (a regular file of a known length);
    // nullptr otherwise.
    virtual const Random_Access_Samples* Random_Access() const { return nullptr; }
    virtual const Source_Info& Info() const = 0;
    // The next samples of the chosen channel; a count of 0 at the end. The data stays valid
    // until the next call. Throws Analysis_Error naming the file, for instance when the file
    // ends before the samples its header declares.
    virtual Sample_Block Next_Block() = 0;
};

double Sample_Value(double raw, const Source_Info& info);
double Sample_Time(std::uint64_t index, const Source_Info& info);

}  // namespace kiravo
