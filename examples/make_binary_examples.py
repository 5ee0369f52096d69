#!/usr/bin/env python3
"""Writes the example binary captures, each from its format's published description, and the
fuzz seeds of the binary sources. Deterministic: the same bytes on every machine.

All hold the same kind of signal as engine_run_up.csv: a crank sensor with two pulses per
revolution while an engine speeds up from 600 to 3000 RPM, sampled at 2 kHz, values near 0.2 V
and 4.8 V (the default thresholds 4 and 1 fit the scope files; the sound file is in units of
full scale, -1 to 1, so read it with --upper 0.4 --lower 0.1).

engine_run_up.wav   16-bit mono WAV at 2000 Hz, the value over 10 V of full scale
engine_run_up.trc   LeCroy waveform: WAVEDESC (LECROY_2_3), 16-bit words, low byte first
engine_run_up.isf   Tektronix ISF: :WFMPRE: preamble, 16-bit signed points, high byte first
engine_run_up.bin   Keysight BIN: two waveforms (the sensor, and the same inverted), floats
engine_run_up_siglent.bin
                    Siglent SDS binary file, version 4: C1 (the sensor) and C2 (the same
                    inverted) on, unsigned bytes of 30 codes a division, 1 V/div
engine_run_up.sr    sigrok session: a zip of version, metadata (four logic probes, one analog
                    channel) and the channel's floats in chunks

With --fuzz-seeds FOLDER it writes short forms of each (and their variants) as seeds for
kiravo-fuzz-sources instead, each behind its control byte.
"""
import math
import random
import io
import struct
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def engine_volts(seconds=3.0, rate=2000):
    rng = random.Random(1)
    phase = 0.5
    volts = []
    for i in range(int(seconds * rate)):
        t = i / rate
        rpm = 600 + (3000 - 600) * (t / seconds) ** 1.5
        phase += rpm / 60 * 2 / rate
        phase -= math.floor(phase)
        volts.append((4.8 if phase < 0.3 else 0.2) + rng.uniform(-0.15, 0.15))
    return volts


def wav(volts, rate=2000, full_scale=10.0, bits=16):
    if bits == 16:
        data = b"".join(struct.pack("<h", round(v / full_scale * 32767)) for v in volts)
    else:
        data = bytes(128 + round(v / full_scale * 127) for v in volts)
    width = bits // 8
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * width, width, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def trc(volts, interval=0.0005, gain=1.0 / 4096, big_endian=False, words=True):
    order = ">" if big_endian else "<"
    full = 4096 if words else 16
    step_gain = gain if words else 1.0 / 16
    raw = [round(v * full) for v in volts]
    raw = [max(-32768, min(32767, r)) if words else max(-128, min(127, r)) for r in raw]
    data = b"".join(struct.pack(order + ("h" if words else "b"), r) for r in raw)
    desc = bytearray(346)
    desc[0:8] = b"WAVEDESC"
    desc[16:26] = b"LECROY_2_3"
    struct.pack_into(order + "h", desc, 32, 1 if words else 0)
    struct.pack_into(order + "h", desc, 34, 0 if big_endian else 1)
    struct.pack_into(order + "i", desc, 36, 346)
    struct.pack_into(order + "i", desc, 60, len(data))
    struct.pack_into(order + "i", desc, 116, len(raw))
    struct.pack_into(order + "i", desc, 144, 1)
    struct.pack_into(order + "f", desc, 156, step_gain)
    struct.pack_into(order + "f", desc, 160, 0.0)
    struct.pack_into(order + "f", desc, 176, interval)
    struct.pack_into(order + "d", desc, 180, 0.0)
    return bytes(desc) + data


def isf(volts, interval=0.0005, multiplier=1.0 / 4096):
    raw = [round(v / multiplier) for v in volts]
    data = b"".join(struct.pack(">h", r) for r in raw)
    preamble = (':WFMPRE:BYT_NR 2;BIT_NR 16;ENCDG BIN;BN_FMT RI;BYT_OR MSB;NR_PT %d;'
                'WFID "Ch1, DC coupling, 1.0V/div, 500.0us/div, %d points, Sample mode";'
                'PT_FMT Y;XINCR %s;PT_OFF 0;XZERO 0.0E+0;XUNIT "s";YMULT %s;YZERO 0.0E+0;'
                'YOFF 0.0E+0;YUNIT "V";:CURVE #' % (len(raw), len(raw), repr(interval),
                                                     repr(multiplier)))
    length = str(len(data))
    return preamble.encode() + str(len(length)).encode() + length.encode() + data + b"\n"


def keysight_bin(waveforms, interval=0.0005):
    body = b""
    for volts in waveforms:
        header = struct.pack("<iiiiifddd ii", 140, 1, 1, len(volts), 1, len(volts) * interval,
                             0.0, interval, 0.0, 1, 2)
        header += b"25 DEC 2026\0\0\0\0\0" + b"12:00:00\0\0\0\0\0\0\0\0"
        header += b"KIRAVO-EXAMPLE\0\0\0\0\0\0\0\0\0\0" + b"1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
        header += struct.pack("<dI", 0.0, 0)
        assert len(header) == 140, len(header)
        data = b"".join(struct.pack("<f", v) for v in volts)
        body += header + struct.pack("<ihhi", 12, 1, 4, len(data)) + data
    return b"AG10" + struct.pack("<ii", 12 + len(body), len(waveforms)) + body


def siglent_bin(channels, offsets, version=4, words=False, big_endian=False, rate=2000.0,
                volts_per_div=1.0, codes_per_div=30):
    """Siglent's layout: the version, (version 4) the data's offset, then the settings: the four
    channels' on flags, volts/div and offsets as values with a unit (a double, its magnitude
    as a power of 1000 from yocto = 0, its unit, reserved words: 40 bytes), the time/div, the
    trigger delay, the samples a channel and the sample rate, the probe factors, the data width
    and byte order, the horizontal divisions and each channel's codes a division; the data of
    each channel on, one after another, from 0x800 (version 2) or the offset (0x1000)."""
    base, data_at = (4, 0x800) if version == 2 else (8, 0x1000)
    header = bytearray(data_at)
    struct.pack_into("<I", header, 0, version)
    if version == 4:
        struct.pack_into("<I", header, 4, data_at)

    def unit_value(at, value, magnitude=8, unit=0):
        struct.pack_into("<dII", header, base + at, value, magnitude, unit)

    codes_per_div = codes_per_div * (256 if words else 1)
    centre = 32768 if words else 128
    for c in range(4):
        struct.pack_into("<I", header, base + 4 * c, 1 if c < len(channels) else 0)
        unit_value(0x10 + 40 * c, volts_per_div * 1e3, 7)
        unit_value(0xB0 + 40 * c, (offsets[c] if c < len(offsets) else 0.0) * 1e3, 7)
        struct.pack_into("<d", header, base + 0x23C + 8 * c, 1.0)
        struct.pack_into("<i", header, base + 0x268 + 4 * c, codes_per_div)
    samples = len(channels[0])
    unit_value(0x194, samples / rate / 10)  # ten divisions hold the record
    unit_value(0x1BC, -samples / rate / 2)  # the first sample at time 0
    struct.pack_into("<I", header, base + 0x1E4, samples)
    unit_value(0x1E8, rate / 1e3, 9, 15)
    header[base + 0x25C] = 1 if words else 0
    header[base + 0x25D] = 1 if big_endian else 0
    struct.pack_into("<i", header, base + 0x264, 10)
    order = ">" if big_endian else "<"
    data = bytearray()
    for volts, offset in zip(channels, offsets):
        for v in volts:
            code = centre + round((v - offset) * codes_per_div / volts_per_div)
            data += struct.pack(order + "H", code) if words else bytes([code])
    return bytes(header) + bytes(data)


def sigrok_session(volts, rate=2000, chunk_samples=2048):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        def add(name, data):
            # A fixed date: the same bytes on every run.
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 25, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        add("version", b"2")
        add("metadata", ("[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                         "total probes=4\nsamplerate=%d kHz\ntotal analog=1\nprobe1=D0\n"
                         "probe2=D1\nprobe3=D2\nprobe4=D3\nanalog5=A0\nunitsize=1\n"
                         % (rate // 1000)).encode())
        add("logic-1-1", bytes(len(volts)))
        for chunk, at in enumerate(range(0, len(volts), chunk_samples), start=1):
            add("analog-1-5-%d" % chunk,
                b"".join(struct.pack("<f", v) for v in volts[at:at + chunk_samples]))
    return out.getvalue()


def main():
    volts = engine_volts()
    if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
        folder = Path(sys.argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        short = volts[:300]
        seeds = {
            "wav16": (0, wav(short)),
            "wav8_rising_low": (8, wav(short, bits=8)),
            "trc_words": (0, trc(short)),
            "trc_bytes_big_endian": (4, trc(short, big_endian=True, words=False)),
            "isf": (16, isf(short)),
            "bin_second_waveform": (2, keysight_bin([short[:150], [-v for v in short[:150]]])),
            "sigrok_session": (0, sigrok_session(short, chunk_samples=100)),
            "siglent_v2_bytes": (0, siglent_bin([short[:100]], [2.5], version=2)),
            "siglent_v4_words_second": (
                2,
                siglent_bin([short[:100], [-v for v in short[:100]]], [2.5, -2.5], words=True,
                            big_endian=True),
            ),
        }
        for name, (control, content) in seeds.items():
            (folder / name).write_bytes(bytes([control]) + content)
        return
    (HERE / "engine_run_up.wav").write_bytes(wav(volts))
    (HERE / "engine_run_up.trc").write_bytes(trc(volts))
    (HERE / "engine_run_up.isf").write_bytes(isf(volts))
    (HERE / "engine_run_up.bin").write_bytes(keysight_bin([volts, [-v for v in volts]]))
    (HERE / "engine_run_up.sr").write_bytes(sigrok_session(volts))
    (HERE / "engine_run_up_siglent.bin").write_bytes(
        siglent_bin([volts, [-v for v in volts]], [2.5, -2.5]))


if __name__ == "__main__":
    main()
