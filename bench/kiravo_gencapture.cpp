// Writes a deterministic synthetic capture: a pulse train whose rate sweeps up and down, with
// noise, sampled at 10 kHz. The default form is a 16-field header, then time,value records of
// short plain decimals; the other forms write the same signal the ways real exporters do, so
// that every form holds the same transitions and the reader can be measured on each.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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

enum class Form {
    Plain,            // 0.0005,4.988
    Fixed9,           // 0.000500000,4.987654321
    Sci,              // 5.000000e-04,4.987654e+00 (printf's %.6e: past 10^8 records, at
                      // 10,000 s, its times step by 0.01 s, and rates come out coarse)
    Spaced,           // 0.0005, 4.988
    Quoted,           // "0.0005","4.988"
    Repr,             // 0.0005,4.987654321012345 (shortest round trip)
    Numpy,            // 5.000000000000000104e-04,... (numpy savetxt's %.18e)
    Tab,              // a line of column names, then time, value and a second channel
    Semicolon_Comma,  // a line of column names, then 0,0005;4,988 (decimal comma)
    Savetxt           // numpy savetxt's default: "# time value", then %.18e %.18e
};

struct Form_Name {
    std::string_view name;
    Form form;
};

constexpr Form_Name Form_Names[] = {
    {"plain", Form::Plain},
    {"fixed9", Form::Fixed9},
    {"sci", Form::Sci},
    {"spaced", Form::Spaced},
    {"quoted", Form::Quoted},
    {"repr", Form::Repr},
    {"numpy", Form::Numpy},
    {"tab", Form::Tab},
    {"semicolon-comma", Form::Semicolon_Comma},
    {"savetxt", Form::Savetxt},
};

int Usage() {
    std::fprintf(stderr,
                 "usage: kiravo-gencapture [--form FORM] RECORDS OUT\n"
                 "  OUT of - writes to stdout\n"
                 "  FORM: plain (default), fixed9, sci, spaced, quoted, repr, numpy (a 16-field\n"
                 "        header, then time,value records), tab, semicolon-comma or savetxt (a\n"
                 "        line of column names, then one record a line)\n");
    return 2;
}

std::string Header_Line(Form form, long long records) {
    const std::string fields[16] = {"Source",      "kiravo-gencapture",
                                    "Channel",     "CH1",
                                    "Sample rate", "10000",
                                    "Time unit",   "s",
                                    "Value unit",  "V",
                                    "Records",     std::to_string(records),
                                    "Signal",      "pulse",
                                    "Version",     "1"};
    switch (form) {
        case Form::Tab:
            return "Time (s)\tCH1 (V)\tCH2 (V)\n";
        case Form::Semicolon_Comma:
            return "Zeit [s];Kanal 1 [V]\r\n";
        case Form::Savetxt:
            return "# time value\n";
        default:
            break;
    }
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty()) line += form == Form::Spaced ? ", " : ",";
        line += form == Form::Quoted ? "\"" + field + "\"" : field;
    }
    return line + "\r\n";
}

char* Put(char* p, double number, std::chars_format format, int precision) {
    return std::to_chars(p, p + 40, number, format, precision).ptr;
}

// The shortest digits that read back as the same double, in fixed notation as Python, JavaScript
// and Rust print numbers of this size (0.0005, not 5e-04).
char* Put_Shortest(char* p, double number) {
    return std::to_chars(p, p + 40, number, std::chars_format::fixed).ptr;
}

char* Put_Text(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char* Put_Decimal_Comma(char* p, double number, int precision) {
    char* const start = p;
    p = Put(p, number, std::chars_format::fixed, precision);
    for (char* c = start; c != p; ++c) {
        if (*c == '.') *c = ',';
    }
    return p;
}

// The signal is worked out in file order (its phase and noise are sums over every sample), a
// block of records at a time; turning a block into text, the slow part, runs on every core.
struct Sample_Block {
    long long first = 0;
    std::vector<double> value, tail, channel2;
};

class Signal {
  public:
    Signal() { tail_noise_.state = 0xD1B54A32D192ED03ULL; }

    // The frequency at each sample depends on its time alone, so it is worked out beforehand,
    // on several cores, into the block's values; Fill then replaces them with the signal.
    static void Fill_Frequencies(long long first, std::size_t count, Sample_Block& block) {
        block.first = first;
        block.value.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const double time =
                static_cast<double>(first + static_cast<long long>(k)) * Sample_Period;
            // 20 to 50 pulses a second, sweeping over two minutes.
            block.value[k] = 35.0 + 15.0 * std::sin(2.0 * Pi * time / 120.0);
        }
    }

    void Fill(Sample_Block& block) {
        const std::size_t count = block.value.size();
        block.tail.resize(count);
        block.channel2.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            phase_ += block.value[k] * Sample_Period;
            phase_ -= std::floor(phase_);
            const double level = phase_ < 0.5 ? 5.0 : 0.0;
            block.value[k] = level + 0.4 * noise_.Next();
            block.tail[k] = 0.000499 * tail_noise_.Next();
            // A second channel the reader must leave alone: noise around the thresholds.
            block.channel2[k] = 2.5 + 2.0 * tail_noise_.Next();
        }
    }

  private:
    Noise noise_;
    Noise tail_noise_;
    double phase_ = 0.0;
};

constexpr std::size_t Longest_Line = 256;

void Format_Block(Form form, const Sample_Block& block, std::vector<char>& text) {
    text.resize(block.value.size() * Longest_Line);
    char* p = text.data();
    for (std::size_t k = 0; k < block.value.size(); ++k) {
        const double time =
            static_cast<double>(block.first + static_cast<long long>(k)) * Sample_Period;
        const double value = block.value[k];
        char milli_text[48];
        char* const milli_end = Put(milli_text, value, std::chars_format::fixed, 3);
        const std::string_view milli(milli_text, static_cast<std::size_t>(milli_end - milli_text));
        // The forms with more digits write the plain form's value plus a tail of less than half
        // its last digit, so every comparison against a threshold of up to three decimals comes
        // out as it does in the plain form. A value that is a whole hundredth gets no tail,
        // since a threshold may sit exactly on it.
        double long_value = 0.0;
        std::from_chars(milli.data(), milli.data() + milli.size(), long_value);
        if (milli.back() != '0') long_value += block.tail[k];

        switch (form) {
            case Form::Plain:
            case Form::Spaced:
            case Form::Quoted: {
                const std::string_view quote = form == Form::Quoted ? "\"" : "";
                p = Put_Text(p, quote);
                p = Put(p, time, std::chars_format::fixed, 4);
                p = Put_Text(p, quote);
                p = Put_Text(p, form == Form::Spaced ? ", " : ",");
                p = Put_Text(p, quote);
                p = Put_Text(p, milli);
                p = Put_Text(p, quote);
                p = Put_Text(p, "\r\n");
                break;
            }
            case Form::Fixed9:
                p = Put(p, time, std::chars_format::fixed, 9);
                *p++ = ',';
                p = Put(p, long_value, std::chars_format::fixed, 9);
                p = Put_Text(p, "\r\n");
                break;
            case Form::Sci:
            case Form::Numpy: {
                const int digits = form == Form::Sci ? 6 : 18;
                p = Put(p, time, std::chars_format::scientific, digits);
                *p++ = ',';
                p = Put(p, long_value, std::chars_format::scientific, digits);
                p = Put_Text(p, "\r\n");
                break;
            }
            case Form::Repr:
                p = Put_Shortest(p, time);
                *p++ = ',';
                p = Put_Shortest(p, long_value);
                p = Put_Text(p, "\r\n");
                break;
            case Form::Tab:
                p = Put(p, time, std::chars_format::fixed, 4);
                *p++ = '\t';
                p = Put_Text(p, milli);
                *p++ = '\t';
                p = Put(p, block.channel2[k], std::chars_format::fixed, 3);
                *p++ = '\n';
                break;
            case Form::Semicolon_Comma:
                p = Put_Decimal_Comma(p, time, 4);
                *p++ = ';';
                p = Put_Decimal_Comma(p, value, 3);
                p = Put_Text(p, "\r\n");
                break;
            case Form::Savetxt:
                p = Put(p, time, std::chars_format::scientific, 18);
                *p++ = ' ';
                p = Put(p, long_value, std::chars_format::scientific, 18);
                *p++ = '\n';
                break;
        }
    }
    text.resize(static_cast<std::size_t>(p - text.data()));
}

}  // namespace

int main(int argc, char** argv) {
    Form form = Form::Plain;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--form" && i + 1 < argc) {
            const std::string_view name = argv[++i];
            bool known = false;
            for (const Form_Name& entry : Form_Names) {
                if (entry.name == name) {
                    form = entry.form;
                    known = true;
                }
            }
            if (!known) {
                std::fprintf(stderr, "kiravo-gencapture: unknown form \"%s\"\n", argv[i]);
                return Usage();
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage();
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) return Usage();
    const char* const records_text = positional[0];
    const char* const out_path = positional[1];
    char* end = nullptr;
    const long long records = std::strtoll(records_text, &end, 10);
    if (end == records_text || *end != '\0' || records < 0) {
        std::fprintf(stderr, "kiravo-gencapture: RECORDS must be a whole number, not \"%s\"\n",
                     records_text);
        return 2;
    }
    const bool to_stdout = std::string_view(out_path) == "-";
    std::FILE* out = to_stdout ? stdout : std::fopen(out_path, "wb");
    if (out == nullptr) {
        std::perror(out_path);
        return 1;
    }
    bool write_failed = false;
    const auto write = [&](const char* data, std::size_t size) {
        if (!write_failed && size > 0 && std::fwrite(data, 1, size, out) != size) {
            write_failed = true;
        }
    };
    const std::string header = Header_Line(form, records);
    write(header.data(), header.size());

    // While the workers turn one round of blocks into text, the signal of the next round is
    // worked out; each round is then written in a few large writes, in file order.
    constexpr std::size_t Block_Records = std::size_t{1} << 15;
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::size_t workers = hardware == 0 ? 1 : (hardware > 16 ? 16 : hardware);
    std::vector<Sample_Block> round(workers), next_round(workers);
    std::vector<std::vector<char>> texts(workers);
    Signal signal;
    long long filled = 0;
    const auto fill_round = [&](std::vector<Sample_Block>& blocks) {
        std::size_t used = 0;
        std::vector<std::thread> helpers;
        for (Sample_Block& block : blocks) {
            const long long left = records - filled;
            const std::size_t count = left < static_cast<long long>(Block_Records)
                                          ? static_cast<std::size_t>(left)
                                          : Block_Records;
            helpers.emplace_back(Signal::Fill_Frequencies, filled, count, std::ref(block));
            filled += static_cast<long long>(count);
            if (count > 0) ++used;
        }
        for (std::thread& helper : helpers) helper.join();
        for (Sample_Block& block : blocks) signal.Fill(block);
        return used;
    };
    std::size_t round_blocks = fill_round(round);
    while (round_blocks > 0 && !write_failed) {
        std::vector<std::thread> formatters;
        for (std::size_t j = 1; j < round_blocks; ++j) {
            formatters.emplace_back([&, j] { Format_Block(form, round[j], texts[j]); });
        }
        Format_Block(form, round[0], texts[0]);
        const std::size_t next_blocks = fill_round(next_round);
        for (std::thread& formatter : formatters) formatter.join();
        for (std::size_t j = 0; j < round_blocks; ++j) write(texts[j].data(), texts[j].size());
        std::swap(round, next_round);
        round_blocks = next_blocks;
    }
    if (write_failed || std::fflush(out) != 0 || (!to_stdout && std::fclose(out) != 0)) {
        std::perror(out_path);
        return 1;
    }
    return 0;
}
