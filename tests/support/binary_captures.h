#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiravo::test {

// Small binary captures written from the formats' published descriptions, in every variant the
// readers take, for round trips against the same samples given as text.

enum class Wav_Coding { U8, S16, S24, S32, F32, F64 };

// A RIFF WAVE file of frames of `channels` samples each (channel-major in `samples`: sample k
// of channel c is samples[c][k]); integers are raw, floats as given. `extensible` writes
// WAVE_FORMAT_EXTENSIBLE; `open_size` leaves the data size 0xFFFFFFFF as a writer to a pipe
// does; a LIST chunk before the data tests that unknown chunks are passed over.
struct Wav_Spec {
    Wav_Coding coding = Wav_Coding::S16;
    std::uint32_t rate = 8000;
    bool extensible = false;
    bool open_size = false;
    bool list_chunk = false;
};
std::string Wav_Bytes(const std::vector<std::vector<double>>& samples, const Wav_Spec& spec);

// A LeCroy waveform: its WAVEDESC block (template LECROY_2_3) and byte or word samples, either
// byte order, optionally behind the "#9nnnnnnnnn" of a remote transfer; with `segments` above 1,
// a sequence whose trigger-time block gives segment s its trigger time and offset.
struct Trc_Spec {
    bool words = true;
    bool big_endian = false;
    bool block_prefix = false;
    float gain = 0.01f;
    float vertical_offset = 0.5f;
    float interval = 1e-6f;
    double horizontal_offset = -2e-4;
    int segments = 1;
    std::vector<double> trigger_times;    // one per segment
    std::vector<double> trigger_offsets;  // one per segment
};
std::string Trc_Bytes(const std::vector<std::int32_t>& raw, const Trc_Spec& spec);

}  // namespace kiravo::test
