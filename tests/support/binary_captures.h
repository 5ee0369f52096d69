#pragma once

#include <array>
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
    bool rf64 = false;  // RF64 with its ds64 chunk, the 32-bit sizes left at 0xFFFFFFFF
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

// A Tektronix ISF file: its preamble (long key names, or the short ones of newer scopes) and
// the curve of 8- or 16-bit points, signed (RI) or not (RP), either byte order.
struct Isf_Spec {
    int bytes = 2;
    bool unsigned_points = false;
    bool big_endian = true;
    bool short_names = false;
    double y_multiplier = 1.5625e-4;
    double y_zero = 0.25;
    double y_offset = 12.0;
    double x_increment = 4e-9;
    double x_zero = -2e-5;
    int point_offset = 0;
    bool envelope = false;  // PT_FMT ENV: the raws are (minimum, maximum) pairs
};
std::string Isf_Bytes(const std::vector<std::int32_t>& raw, const Isf_Spec& spec);

// A Keysight/Agilent BIN file of several waveforms, each with one buffer of 32-bit floats
// (volts), the second with a second buffer (as peak detection keeps a minimum and a maximum).
struct Bin_Waveform {
    std::vector<float> volts;
    double x_increment = 1e-6;
    double x_origin = -1e-3;
};
// With `rigol_dho`, the layout of Rigol's DHO800/900/1000 user guides: "RG", an 8-byte file
// size, 128-byte waveform headers, buffer headers of 16 bytes with an 8-byte buffer size.
std::string Bin_Bytes(const std::vector<Bin_Waveform>& waveforms, bool rigol_dho = false);

// A sigrok session (.sr): "version", "metadata" ([device 1] with `logic_probes` logic probes,
// the sample rate as given, "analogN=" for each analog channel numbered after the probes) and
// each analog channel's floats in chunks of `chunk_bytes` (not a whole number of samples, so
// that a sample lies across two chunks). `metadata` replaces the one made when not empty.
struct Sr_Spec {
    std::string samplerate = "2 kHz";
    int logic_probes = 8;
    std::size_t chunk_bytes = 1001;
    bool stored = false;  // entries without compression
    std::string metadata;
};
std::string Sr_Bytes(const std::vector<std::vector<float>>& analog, const Sr_Spec& spec);

// A Siglent SDS binary waveform file, version 2 (settings from offset 4, data at 0x800) or 4
// (the data's offset at 4, settings from 8, data at 0x1000): one of `codes` per channel that is
// on (`on` of C1 to C4), unsigned bytes or (`words`) 16-bit words, each channel's data after
// the other's. Each scale and time is written as a value of magnitude milli or micro, as the
// scopes write them.
struct Siglent_Spec {
    int version = 4;
    bool words = false;
    bool big_endian = false;
    std::array<bool, 4> on = {true, false, false, false};
    double volts_per_div = 0.5;  // in volts, written as millivolts
    double offset = -0.25;       // in volts, written as millivolts
    double probe = 10.0;
    std::int32_t codes_per_div = 30;
    double sample_rate = 2e6;     // written in megasamples a second
    double time_per_div = 1e-4;   // written in microseconds
    double trigger_delay = 2e-5;  // written in microseconds
    std::int32_t divisions = 10;
};
std::string Siglent_Bytes(const std::vector<std::vector<std::uint16_t>>& codes,
                          const Siglent_Spec& spec);

}  // namespace kiravo::test
