// Writes a synthetic binary capture for benchmarks: pulses of varying width with noise inside
// the band, as 16-bit or 8-bit WAV, LeCroy TRC word or byte data, a Tektronix ISF of 16-bit
// points or a Keysight BIN of floats; or, as "csv", the samples of trc16 as a text capture
// (shortest exact numbers), which reads to the same transitions.
//   kiravo-genbinary FORM SAMPLES OUT     FORM: wav16, wav8, trc16, trc8, isf16, bin, csv

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFFU);
}

void Put_At(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFFU);
}

std::string Wav_Header(std::uint64_t samples, int bytes) {
    std::string out = "RIFF";
    const std::uint64_t data = samples * static_cast<std::uint64_t>(bytes);
    Put(out, data + 36 > 0xFFFFFFFFU ? 0xFFFFFFFFU : data + 36, 4);
    out += "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, 1000000, 4);
    Put(out, 1000000 * static_cast<std::uint64_t>(bytes), 4);
    Put(out, static_cast<std::uint64_t>(bytes), 2);
    Put(out, 8 * static_cast<std::uint64_t>(bytes), 2);
    out += "data";
    Put(out, data > 0xFFFFFFFFU ? 0xFFFFFFFFU : data, 4);
    return out;
}

std::string Trc_Header(std::uint64_t samples, int bytes) {
    std::string out(346, '\0');
    std::memcpy(out.data(), "WAVEDESC", 8);
    std::memcpy(out.data() + 16, "LECROY_2_3", 10);
    Put_At(out, 32, bytes == 2 ? 1 : 0, 2);
    Put_At(out, 34, 1, 2);  // low byte first
    Put_At(out, 36, 346, 4);
    Put_At(out, 60, samples * static_cast<std::uint64_t>(bytes), 4);
    const float gain = bytes == 2 ? 1.0f / 8192 : 1.0f / 32;
    const float vertical_offset = 0.0f;
    const float interval = 1e-6f;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &gain, 4);
    Put_At(out, 156, bits, 4);
    std::memcpy(&bits, &vertical_offset, 4);
    Put_At(out, 160, bits, 4);
    std::memcpy(&bits, &interval, 4);
    Put_At(out, 176, bits, 4);
    return out;
}

std::string Isf_Header(std::uint64_t samples) {
    const std::string length = std::to_string(samples * 2);
    return ":WFMPRE:BYT_NR 2;BIT_NR 16;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT " +
           std::to_string(samples) +
           ";WFID \"Ch1\";PT_FMT Y;XINCR 1.0E-6;PT_OFF 0;XZERO 0.0E+0;XUNIT \"s\";YMULT "
           "1.220703125E-4;YZERO 0.0E+0;YOFF 0.0E+0;YUNIT \"V\";:CURVE #" +
           std::to_string(length.size()) + length;
}

std::string Bin_Header(std::uint64_t samples) {
    std::string out = "AG10";
    Put(out, 12 + 140 + 12 + samples * 4, 4);
    Put(out, 1, 4);
    std::string header;
    Put(header, 140, 4);
    Put(header, 1, 4);
    Put(header, 1, 4);
    Put(header, samples, 4);
    Put(header, 1, 4);
    Put(header, 0, 4);
    const double increment = 1e-6;
    const double origin = 0.0;
    std::uint64_t bits = 0;
    Put(header, 0, 8);
    std::memcpy(&bits, &increment, 8);
    Put(header, bits, 8);
    std::memcpy(&bits, &origin, 8);
    Put(header, bits, 8);
    Put(header, 1, 4);
    Put(header, 2, 4);
    header += std::string(140 - header.size(), '\0');
    out += header;
    Put(out, 12, 4);
    Put(out, 1, 2);
    Put(out, 4, 2);
    Put(out, samples * 4, 4);
    return out;
}

// Siglent's version 4 layout: C1 on, 1 V/div over 32 (8192) codes a division, so that a code
// less the centre is a TRC's raw value in volts; 1 MSa/s, its data from 0x1000.
std::string Siglent_Header(std::uint64_t samples, int bytes) {
    std::string out(0x1000, '\0');
    const auto unit_value = [&](std::size_t at, double value, std::uint64_t magnitude) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        Put_At(out, 8 + at, bits, 8);
        Put_At(out, 8 + at + 8, magnitude, 4);
    };
    Put_At(out, 0, 4, 4);
    Put_At(out, 4, 0x1000, 4);
    Put_At(out, 8, 1, 4);
    unit_value(0x10, 1.0, 8);
    unit_value(0xb0, 0.0, 8);
    unit_value(0x194, 1e-3, 8);
    unit_value(0x1bc, -5e-3, 8);
    Put_At(out, 8 + 0x1e4, samples, 4);
    unit_value(0x1e8, 1.0, 10);
    const double probe = 1.0;  // a bare double, not a value with a unit
    std::uint64_t probe_bits = 0;
    std::memcpy(&probe_bits, &probe, 8);
    Put_At(out, 8 + 0x23c, probe_bits, 8);
    out[8 + 0x25c] = static_cast<char>(bytes - 1);
    Put_At(out, 8 + 0x264, 10, 4);
    Put_At(out, 8 + 0x268, bytes == 2 ? 8192 : 32, 4);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kiravo-genbinary wav16|wav8|trc16|trc8|isf16|bin|sig8|sig16|csv "
                     "SAMPLES OUT\n";
        return 2;
    }
    const std::string form = argv[1];
    const std::uint64_t samples = std::stoull(argv[2]);
    const bool wav = form.rfind("wav", 0) == 0;
    const bool csv = form == "csv";
    const bool floats = form == "bin";
    const bool siglent = form == "sig8" || form == "sig16";
    const int bytes = form.back() == '6' || csv || floats ? 2 : 1;
    if ((form != "wav16" && form != "wav8" && form != "trc16" && form != "trc8" &&
         form != "isf16" && !csv && !floats && !siglent) ||
        (!wav && !csv && samples * static_cast<std::uint64_t>(bytes) > 0x7FFFFFFFU) ||
        (form == "isf16" && samples * 2 > 999999999U)) {
        std::cerr << "kiravo-genbinary: unknown form, or too many samples for its header\n";
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary);
    std::string header;
    if (wav) {
        header = Wav_Header(samples, bytes);
    } else if (form == "isf16") {
        header = Isf_Header(samples);
    } else if (floats) {
        header = Bin_Header(samples);
    } else if (siglent) {
        header = Siglent_Header(samples, bytes);
    } else if (csv) {
        header = "Source,kiravo-genbinary,Form,csv,Rate,1e6,Unit,s,Value,V,A,B,C,D,E,F\r\n";
    } else {
        header = Trc_Header(samples, bytes);
    }
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Values of 4 V pulses (high 5, low 0 with the default thresholds 4 and 1) in units of
    // full scale 8 V: 16-bit 8192 a volt, 8-bit 32 (an 8-bit WAV is unsigned, 128 at 0).
    std::mt19937 random(1);
    std::uniform_int_distribution<int> width(20, 200);
    std::uniform_int_distribution<int> noise(-3, 3);
    const int per_volt = bytes == 2 ? 8192 / (wav ? 2 : 1) : 32 / (wav ? 2 : 1);
    std::vector<char> block;
    bool high = false;
    int left = width(random);
    for (std::uint64_t done = 0; done < samples;) {
        block.clear();
        for (int k = 0; k < 1 << 20 && done < samples; ++k, ++done) {
            if (--left == 0) {
                high = !high;
                left = width(random);
            }
            int raw =
                (high ? 5 : 0) * per_volt - 2 * per_volt + noise(random) * (bytes == 2 ? 30 : 1);
            if (csv) {
                // The TRC's values and times, as the TRC source works them out.
                const float gain = 1.0f / 8192;
                const float interval = 1e-6f;
                char line[64];
                const int n =
                    std::snprintf(line, sizeof line, "%.17g,%.17g\r\n",
                                  static_cast<double>(done) * static_cast<double>(interval),
                                  static_cast<double>(raw) * static_cast<double>(gain));
                block.insert(block.end(), line, line + n);
            } else if (floats) {
                const float volts = static_cast<float>(raw) / 8192.0f;
                std::uint32_t bits = 0;
                std::memcpy(&bits, &volts, 4);
                for (int b = 0; b < 4; ++b)
                    block.push_back(static_cast<char>((bits >> (8 * b)) & 0xFFU));
            } else if (bytes == 1) {
                raw = std::max(-128, std::min(127, raw));
                block.push_back(static_cast<char>(wav || siglent ? raw + 128 : raw));
            } else {
                if (siglent) raw += 32768;  // unsigned, 32768 at 0
                block.push_back(static_cast<char>(raw & 0xFF));
                block.push_back(static_cast<char>((raw >> 8) & 0xFF));
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return out ? 0 : 1;
}
