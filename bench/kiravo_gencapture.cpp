// Writes a deterministic synthetic capture: a 16-field header, then time,value records of a
// pulse train whose rate sweeps up and down, with noise, sampled at 10 kHz.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Sample_Period = 1e-4;
constexpr double Pi = 3.14159265358979323846;

// A small fixed generator, so every machine writes the same bytes.
struct Noise {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    double Next() {  // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kiravo-gencapture RECORDS OUT\n");
        return 2;
    }
    char* end = nullptr;
    const long long records = std::strtoll(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || records < 0) {
        std::fprintf(stderr, "kiravo-gencapture: RECORDS must be a whole number, not \"%s\"\n",
                     argv[1]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::string header =
        "Source,kiravo-gencapture,Channel,CH1,Sample rate,10000,Time unit,s,Value unit,V,"
        "Records," +
        std::to_string(records) + ",Signal,pulse,Version,1\r\n";
    std::fputs(header.c_str(), out);

    std::vector<char> buffer;
    buffer.reserve(1 << 20);
    Noise noise;
    double phase = 0.0;
    for (long long i = 0; i < records; ++i) {
        const double time = static_cast<double>(i) * Sample_Period;
        // 20 to 50 pulses a second, sweeping over two minutes.
        const double frequency = 35.0 + 15.0 * std::sin(2.0 * Pi * time / 120.0);
        phase += frequency * Sample_Period;
        phase -= std::floor(phase);
        const double level = phase < 0.5 ? 5.0 : 0.0;
        const double value = level + 0.4 * noise.Next();
        char line[64];
        char* p = std::to_chars(line, line + 32, time, std::chars_format::fixed, 4).ptr;
        *p++ = ',';
        p = std::to_chars(p, line + 60, value, std::chars_format::fixed, 3).ptr;
        *p++ = '\r';
        *p++ = '\n';
        buffer.insert(buffer.end(), line, p);
        if (buffer.size() > (1 << 20) - 64) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
