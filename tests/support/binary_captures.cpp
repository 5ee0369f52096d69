#include "support/binary_captures.h"

#include <zip.h>

#include <bit>
#include <cstdio>
#include <cstring>

namespace kiravo::test {

namespace {

void Put(std::string& out, std::uint64_t value, int bytes, bool big_endian = false) {
    for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (big_endian ? bytes - 1 - k : k);
        out += static_cast<char>((value >> shift) & 0xFFU);
    }
}

void Put_At(std::string& out, std::size_t at, std::uint64_t value, int bytes, bool big_endian) {
    for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (big_endian ? bytes - 1 - k : k);
        out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> shift) & 0xFFU);
    }
}

}  // namespace

std::string Wav_Bytes(const std::vector<std::vector<double>>& samples, const Wav_Spec& spec) {
    const auto channels = static_cast<std::uint32_t>(samples.size());
    const std::size_t frames = samples.empty() ? 0 : samples[0].size();
    int bits = 16;
    int tag = 1;
    switch (spec.coding) {
        case Wav_Coding::U8:
            bits = 8;
            break;
        case Wav_Coding::S16:
            bits = 16;
            break;
        case Wav_Coding::S24:
            bits = 24;
            break;
        case Wav_Coding::S32:
            bits = 32;
            break;
        case Wav_Coding::F32:
            bits = 32;
            tag = 3;
            break;
        case Wav_Coding::F64:
            bits = 64;
            tag = 3;
            break;
    }
    const std::uint32_t align = channels * static_cast<std::uint32_t>(bits / 8);
    std::string data;
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double v = samples[c][k];
            switch (spec.coding) {
                case Wav_Coding::U8:
                    Put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + 128), 1);
                    break;
                case Wav_Coding::S16:
                case Wav_Coding::S24:
                case Wav_Coding::S32:
                    Put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), bits / 8);
                    break;
                case Wav_Coding::F32:
                    Put(data, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
                    break;
                case Wav_Coding::F64:
                    Put(data, std::bit_cast<std::uint64_t>(v), 8);
                    break;
            }
        }
    }
    std::string format;
    Put(format, spec.extensible ? 0xFFFE : static_cast<std::uint64_t>(tag), 2);
    Put(format, channels, 2);
    Put(format, spec.rate, 4);
    Put(format, std::uint64_t{spec.rate} * align, 4);
    Put(format, align, 2);
    Put(format, static_cast<std::uint64_t>(bits), 2);
    if (spec.extensible) {
        Put(format, 22, 2);
        Put(format, static_cast<std::uint64_t>(bits), 2);  // valid bits
        Put(format, 0, 4);                                 // channel mask
        Put(format, static_cast<std::uint64_t>(tag), 2);   // the sub-format GUID's first bytes
        format += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVE";
    if (spec.rf64) {
        body += "ds64";
        Put(body, 28, 4);
        Put(body, 0, 8);  // the RIFF size, unused
        Put(body, data.size(), 8);
        Put(body, frames, 8);
        Put(body, 0, 4);
    }
    body += "fmt ";
    Put(body, format.size(), 4);
    body += format;
    if (spec.list_chunk) {
        body += "LIST";
        Put(body, 5, 4);
        body += std::string("INFOx\0", 6);  // odd size, padded
    }
    body += "data";
    Put(body, spec.open_size || spec.rf64 ? 0xFFFFFFFFU : data.size(), 4);
    body += data;
    std::string out = spec.rf64 ? "RF64" : "RIFF";
    Put(out, spec.open_size || spec.rf64 ? 0xFFFFFFFFU : body.size(), 4);
    return out + body;
}

std::string Trc_Bytes(const std::vector<std::int32_t>& raw, const Trc_Spec& spec) {
    const bool be = spec.big_endian;
    std::string desc(346, '\0');
    std::memcpy(desc.data(), "WAVEDESC", 8);
    std::memcpy(desc.data() + 16, "LECROY_2_3", 10);
    Put_At(desc, 32, spec.words ? 1 : 0, 2, be);
    // COMM_ORDER: 0 high byte first, 1 low byte first.
    Put_At(desc, 34, be ? 0 : 1, 2, be);
    Put_At(desc, 36, 346, 4, be);
    const std::uint64_t trigger_bytes =
        spec.segments > 1 ? 16 * static_cast<std::uint64_t>(spec.segments) : 0;
    Put_At(desc, 48, trigger_bytes, 4, be);
    const std::size_t width = spec.words ? 2 : 1;
    Put_At(desc, 60, raw.size() * width, 4, be);
    Put_At(desc, 116, raw.size(), 4, be);
    Put_At(desc, 144, static_cast<std::uint64_t>(spec.segments), 4, be);
    Put_At(desc, 156, std::bit_cast<std::uint32_t>(spec.gain), 4, be);
    Put_At(desc, 160, std::bit_cast<std::uint32_t>(spec.vertical_offset), 4, be);
    Put_At(desc, 176, std::bit_cast<std::uint32_t>(spec.interval), 4, be);
    Put_At(desc, 180, std::bit_cast<std::uint64_t>(spec.horizontal_offset), 8, be);
    std::string out = desc;
    if (spec.segments > 1) {
        for (int s = 0; s < spec.segments; ++s) {
            Put(out, std::bit_cast<std::uint64_t>(spec.trigger_times[static_cast<std::size_t>(s)]),
                8, be);
            Put(out,
                std::bit_cast<std::uint64_t>(spec.trigger_offsets[static_cast<std::size_t>(s)]), 8,
                be);
        }
    }
    for (const std::int32_t r : raw)
        Put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(r)), static_cast<int>(width),
            be);
    if (spec.block_prefix) {
        std::string prefix = "#9" + std::to_string(1000000000 + out.size()).substr(1);
        out = prefix + out;
    }
    return out;
}

std::string Isf_Bytes(const std::vector<std::int32_t>& raw, const Isf_Spec& spec) {
    char text[1024];
    const char* format =
        spec.short_names
            ? ":WFMP:BYT_N %d;BIT_N %d;ENC BIN;BN_F %s;BYT_O %s;NR_P %zu;WFI \"Ch1, DC "
              "coupling; 100.0mV/div\";PT_F %s;XIN %.17g;PT_O %d;XZE %.17g;XUN \"s\";YMU "
              "%.17g;YZE %.17g;YOF %.17g;YUN \"V\";:CURV #"
            : ":WFMPRE:BYT_NR %d;BIT_NR %d;ENCDG BIN;BN_FMT %s;BYT_OR %s;NR_PT %zu;WFID "
              "\"Ch1, DC coupling; 100.0mV/div\";PT_FMT %s;XINCR %.17g;PT_OFF %d;XZERO "
              "%.17g;XUNIT \"s\";YMULT %.17g;YZERO %.17g;YOFF %.17g;YUNIT \"V\";:CURVE #";
    std::snprintf(text, sizeof text, format, spec.bytes, 8 * spec.bytes,
                  spec.unsigned_points ? "RP" : "RI", spec.big_endian ? "MSB" : "LSB", raw.size(),
                  spec.envelope ? "ENV" : "Y", spec.x_increment, spec.point_offset, spec.x_zero,
                  spec.y_multiplier, spec.y_zero, spec.y_offset);
    std::string out = text;
    const std::string length = std::to_string(raw.size() * static_cast<std::size_t>(spec.bytes));
    out += std::to_string(length.size()) + length;
    const std::int64_t bias = spec.unsigned_points ? (spec.bytes == 1 ? 128 : 32768) : 0;
    for (const std::int32_t r : raw) {
        Put(out, static_cast<std::uint64_t>(r + bias), spec.bytes, spec.big_endian);
    }
    return out + "\n";
}

std::string Bin_Bytes(const std::vector<Bin_Waveform>& waveforms, bool rigol_dho) {
    std::string body;
    for (std::size_t w = 0; w < waveforms.size(); ++w) {
        const Bin_Waveform& waveform = waveforms[w];
        const std::uint32_t buffers = w == 1 ? 2 : 1;
        std::string header;
        Put(header, rigol_dho ? 128 : 140, 4);
        Put(header, buffers == 2 ? 2 : 1, 4);  // normal, or peak detect
        Put(header, buffers, 4);
        Put(header, waveform.volts.size(), 4);
        Put(header, 1, 4);  // count
        Put(header, std::bit_cast<std::uint32_t>(1e-3f), 4);
        Put(header, std::bit_cast<std::uint64_t>(-5e-4), 8);
        Put(header, std::bit_cast<std::uint64_t>(waveform.x_increment), 8);
        Put(header, std::bit_cast<std::uint64_t>(waveform.x_origin), 8);
        Put(header, 1, 4);                // volts
        Put(header, 2, 4);                // seconds
        header += std::string(16, '\0');  // date
        header += std::string(16, '\0');  // time
        header += std::string("MSO-X 3054A:MY0000", 18) + std::string(6, '\0');
        header += std::string("1", 1) + std::string(15, '\0');
        if (!rigol_dho) {  // time tag and segment index
            Put(header, 0, 8);
            Put(header, 0, 4);
        }
        body += header;
        for (std::uint32_t b = 0; b < buffers; ++b) {
            Put(body, rigol_dho ? 16 : 12, 4);
            Put(body, b == 0 ? 1 : 3, 2);
            Put(body, 4, 2);
            Put(body, waveform.volts.size() * 4, rigol_dho ? 8 : 4);
            for (const float v : waveform.volts)
                Put(body, std::bit_cast<std::uint32_t>(b == 0 ? v : -v), 4);
        }
    }
    if (rigol_dho) {
        std::string out = "RG01";
        Put(out, 16 + body.size(), 8);
        Put(out, waveforms.size(), 4);
        return out + body;
    }
    std::string out = "AG10";
    Put(out, 12 + body.size(), 4);
    Put(out, waveforms.size(), 4);
    return out + body;
}

std::string Sr_Bytes(const std::vector<std::vector<float>>& analog, const Sr_Spec& spec) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_source_keep(memory);
    std::vector<std::string> keep;  // the entries' bytes live until the archive is closed
    keep.reserve(256);
    const auto add = [&](const std::string& name, std::string bytes) {
        keep.push_back(std::move(bytes));
        zip_source_t* source =
            zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        if (spec.stored)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    add("version", "2");
    std::string metadata = spec.metadata;
    if (metadata.empty()) {
        metadata =
            "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=" +
            std::to_string(spec.logic_probes) + "\nsamplerate=" + spec.samplerate +
            "\ntotal analog=" + std::to_string(analog.size()) + "\n";
        for (int p = 1; p <= spec.logic_probes; ++p)
            metadata += "probe" + std::to_string(p) + "=D" + std::to_string(p - 1) + "\n";
        for (std::size_t a = 0; a < analog.size(); ++a) {
            metadata += "analog" +
                        std::to_string(static_cast<std::size_t>(spec.logic_probes) + a + 1) + "=A" +
                        std::to_string(a) + "\n";
        }
        metadata += "unitsize=1\n";
    }
    add("metadata", metadata);
    for (std::size_t a = 0; a < analog.size(); ++a) {
        std::string bytes(analog[a].size() * 4, '\0');
        std::memcpy(bytes.data(), analog[a].data(), bytes.size());
        const std::string base =
            "analog-1-" + std::to_string(static_cast<std::size_t>(spec.logic_probes) + a + 1) + "-";
        int chunk = 1;
        for (std::size_t at = 0; at < bytes.size(); at += spec.chunk_bytes) {
            add(base + std::to_string(chunk++), bytes.substr(at, spec.chunk_bytes));
        }
    }
    zip_close(archive);
    zip_source_open(memory);
    zip_source_seek(memory, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(memory);
    zip_source_seek(memory, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(memory, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(memory);
    zip_source_free(memory);
    return out;
}

std::string Siglent_Bytes(const std::vector<std::vector<std::uint16_t>>& codes,
                          const Siglent_Spec& spec) {
    const std::size_t base = spec.version == 2 ? 4 : 8;
    const std::size_t data_at = spec.version == 2 ? 0x800 : 0x1000;
    std::string out(data_at, '\0');
    Put_At(out, 0, static_cast<std::uint64_t>(spec.version), 4, false);
    if (spec.version == 4) Put_At(out, 4, data_at, 4, false);
    // A value with a unit: the double, its magnitude (6 micro, 7 milli, 10 mega), its unit.
    const auto unit_value = [&](std::size_t at, double value, std::uint32_t magnitude,
                                std::uint32_t unit) {
        Put_At(out, base + at, std::bit_cast<std::uint64_t>(value), 8, false);
        Put_At(out, base + at + 8, magnitude, 4, false);
        Put_At(out, base + at + 12, unit, 4, false);
    };
    std::size_t channels_on = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        Put_At(out, base + 4 * c, spec.on[c] ? 1 : 0, 4, false);
        unit_value(0x10 + 40 * c, spec.volts_per_div * 1e3, 7, 0);
        unit_value(0xb0 + 40 * c, spec.offset * 1e3, 7, 0);
        Put_At(out, base + 0x23c + 8 * c, std::bit_cast<std::uint64_t>(spec.probe), 8, false);
        Put_At(out, base + 0x268 + 4 * c, static_cast<std::uint32_t>(spec.codes_per_div), 4, false);
        if (spec.on[c]) ++channels_on;
    }
    unit_value(0x194, spec.time_per_div * 1e6, 6, 14);
    unit_value(0x1bc, spec.trigger_delay * 1e6, 6, 14);
    const std::size_t samples = codes.empty() ? 0 : codes.front().size();
    Put_At(out, base + 0x1e4, samples, 4, false);
    unit_value(0x1e8, spec.sample_rate / 1e6, 10, 15);
    out[base + 0x25c] = spec.words ? 1 : 0;
    out[base + 0x25d] = spec.big_endian ? 1 : 0;
    Put_At(out, base + 0x264, static_cast<std::uint32_t>(spec.divisions), 4, false);
    for (std::size_t c = 0; c < channels_on && c < codes.size(); ++c) {
        for (const std::uint16_t code : codes[c])
            Put(out, code, spec.words ? 2 : 1, spec.big_endian);
    }
    return out;
}

}  // namespace kiravo::test
