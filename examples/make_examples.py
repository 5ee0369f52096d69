#!/usr/bin/env python3
"""Writes the example captures. Deterministic: the same bytes on every machine.

engine_run_up.csv  crank sensor with two pulses per revolution while an engine speeds up
                   from 600 to 3000 RPM, sampled at 2 kHz; with the default multiplier of 30 the
                   chart reads in RPM. Rising edges.
noisy_sensor.csv   a falling-edge sensor whose plateaus carry noise and single-sample glitches
                   into the band between the thresholds; the hysteresis ignores them.

One file for each line layout Kiravo reads, all of the same kind of signal (a pulse train of
rising edges, 2 kHz, values near 0.2 and 4.8 so that the default thresholds fit), our own
synthetic data in the forms instruments and scripts export:
scope_settings.csv         18 lines of key,value settings, then time and two channels
names_units.csv            a line of column names and a line of units, then time,value
semicolon_decimal_comma.csv  names, then time;value;current with decimal commas (European)
tab_separated.tsv          names, then tab-separated time, value and a second channel
numpy_savetxt.txt          numpy.savetxt's default: "# " header, runs of spaces, %.18e
sample_interval.csv        the interval and start time in the header, two channels, no time
quoted_fields.csv          every field quoted, names with a comma inside their quotes
crlf_logger.csv            CRLF line ends, the time in the second column after a sample counter
settings_beside_data.csv   settings in the first three columns of the first lines, then the
                           time and the value in columns 4 and 5, each line ended by a comma
sample_numbers.csv         sample numbers and the value, the start and increment in the header
The number of pulses each file holds is printed; the tests expect exactly these.
"""
import math
import random
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent


def header(name, rate, unit):
    fields = ["Source", "Kiravo example", "Capture", name, "Sample rate", str(rate),
              "Time unit", "s", "Value unit", unit, "Channel", "1", "Probe", "x1",
              "Comment", "\"made by make_examples.py, no real device\""]
    assert len(fields) == 16
    return ",".join(fields) + "\r\n"


def engine_run_up():
    rng = random.Random(1)
    rate = 2000
    seconds = 3.0
    lines = [header("engine run-up", rate, "V")]
    phase = 0.5  # start low, so the first edge is a real one
    pulses = 0
    previous_high = False
    for i in range(int(seconds * rate)):
        t = i / rate
        rpm = 600 + (3000 - 600) * (t / seconds) ** 1.5
        phase += rpm / 60 * 2 / rate
        phase -= math.floor(phase)
        high = phase < 0.3
        if high and not previous_high:
            pulses += 1
        previous_high = high
        value = (4.8 if high else 0.2) + rng.uniform(-0.15, 0.15)
        lines.append(f"{t:.4f},{value:.3f}\r\n")
    return "".join(lines), pulses


def noisy_sensor():
    rng = random.Random(2)
    rate = 1000
    lines = [header("noisy sensor", rate, "V")]
    values = []
    pulses = 0
    for _ in range(150):
        high = rng.randint(12, 30)
        low = rng.randint(12, 30)
        plateau_high = [5.0 + rng.uniform(-0.6, 0.6) for _ in range(high)]
        plateau_low = [0.0 + rng.uniform(-0.6, 0.6) for _ in range(low)]
        # One glitch into the band on each plateau, well away from its edges.
        plateau_high[rng.randint(5, high - 6)] = rng.uniform(1.5, 3.5)
        plateau_low[rng.randint(5, low - 6)] = rng.uniform(1.5, 3.5)
        values += plateau_high + [2.5] + plateau_low
        pulses += 1
    values += [5.0] * 10
    for i, value in enumerate(values):
        lines.append(f"{i / rate:.3f},{value:.3f}\r\n")
    return "".join(lines), pulses


def pulse_train(seed, samples=2400, rate=2000):
    """(time, value, second channel) samples of a pulse train whose frequency wanders between
    40 and 90 Hz, and the number of rising edges it holds. It starts low, so the first edge is
    a real one."""
    rng = random.Random(seed)
    phase = 0.5
    pulses = 0
    previous_high = False
    rows = []
    for i in range(samples):
        t = i / rate
        frequency = 65 + 25 * math.sin(2 * math.pi * t / 1.2)
        phase += frequency / rate
        phase -= math.floor(phase)
        high = phase < 0.4
        if high and not previous_high:
            pulses += 1
        previous_high = high
        value = (4.8 if high else 0.2) + rng.uniform(-0.15, 0.15)
        second = 1.0 + 0.5 * math.sin(2 * math.pi * 3 * t) + rng.uniform(-0.05, 0.05)
        rows.append((t, value, second))
    return rows, pulses


def scope_settings():
    rows, pulses = pulse_train(3)
    settings = [("Model", "KX-2000 (example)"), ("Firmware", "1.0"), ("Record Length", len(rows)),
                ("Sample Interval", "5e-4"), ("Trigger Point", 0), ("Trigger Level", 2.5),
                ("Source", "CH1"), ("Vertical Units", "V"), ("Vertical Scale", 1),
                ("Vertical Offset", 0), ("Horizontal Units", "s"), ("Horizontal Scale", 0.1),
                ("Pt Fmt", "Y"), ("Yzero", 0), ("Probe Atten", 10), ("Model Number", "example"),
                ("Serial Number", "none"), ("Note", "made by make_examples.py")]
    lines = [f"{key},{value}\n" for key, value in settings]
    lines += [f"{t:.6f},{v:.3f},{c:.3f}\n" for t, v, c in rows]
    return "".join(lines), pulses


def names_units():
    rows, pulses = pulse_train(4)
    lines = ["Time,Voltage\n", "s,V\n"]
    lines += [f"{t:.4f},{v:.4f}\n" for t, v, _ in rows]
    return "".join(lines), pulses


def semicolon_decimal_comma():
    rows, pulses = pulse_train(5)
    lines = ["Zeit [s];Spannung [V];Strom [A]\n"]
    lines += [f"{t:.4f};{v:.3f};{c:.3f}\n".replace(".", ",") for t, v, c in rows]
    return "".join(lines), pulses


def tab_separated():
    rows, pulses = pulse_train(6)
    lines = ["time\tch1\tch2\n"]
    lines += [f"{t:.4f}\t{v:.3f}\t{c:.3f}\n" for t, v, c in rows]
    return "".join(lines), pulses


def numpy_savetxt():
    # numpy.savetxt(name, rows, header="time value") writes exactly this.
    rows, pulses = pulse_train(7)
    lines = ["# time value\n"]
    lines += [f"{t:.18e} {v:.18e}\n" for t, v, _ in rows]
    return "".join(lines), pulses


def sample_interval():
    rows, pulses = pulse_train(8)
    lines = ["Sample interval,0.0005\n", "Start time,0\n", "ch1,ch2\n"]
    lines += [f"{v:.3f},{c:.3f}\n" for _, v, c in rows]
    return "".join(lines), pulses


def quoted_fields():
    rows, pulses = pulse_train(9)
    lines = ['"Time, s","Signal, V"\n']
    lines += [f'"{t:.4f}","{v:.3f}"\n' for t, v, _ in rows]
    return "".join(lines), pulses


def crlf_logger():
    rows, pulses = pulse_train(10)
    lines = ["Sample,Time (s),Pressure (bar)\r\n"]
    lines += [f"{i},{t:.4f},{v:.3f}\r\n" for i, (t, v, _) in enumerate(rows)]
    return "".join(lines), pulses


def settings_beside_data():
    # As some scopes write their CSV: the settings in the first columns of the first lines,
    # the time and the value to their right, each line ended by a comma.
    rows, pulses = pulse_train(11)
    settings = [("Record Length", f"{len(rows):.6e}", "Points"), ("Sample Interval", "5.0e-04", "s"),
                ("Trigger Point", "0", "Samples"), ("Source", "CH1", ""), ("Vertical Units", "V", ""),
                ("Vertical Scale", "1.0e+00", ""), ("Horizontal Units", "s", ""),
                ("Note", "made by make_examples.py", "")]
    lines = []
    for i, (t, v, _) in enumerate(rows):
        key, value, unit = settings[i] if i < len(settings) else ("", "", "")
        lines.append(f"{key},{value},{unit},{t:.6f},{v:.3f},\n")
    return "".join(lines), pulses


def sample_numbers():
    # As other scopes write theirs: a column of sample numbers, the start and the increment
    # named in the first line and stated in the second.
    rows, pulses = pulse_train(12)
    lines = ["X,CH1,Start,Increment,\n", "Sequence,Volt,0.000000e+00,5.000000e-04\n"]
    lines += [f"{i},{v:.3e},\n" for i, (_, v, _) in enumerate(rows)]
    return "".join(lines), pulses


EXAMPLES = [("engine_run_up.csv", engine_run_up), ("noisy_sensor.csv", noisy_sensor),
            ("scope_settings.csv", scope_settings), ("names_units.csv", names_units),
            ("semicolon_decimal_comma.csv", semicolon_decimal_comma),
            ("tab_separated.tsv", tab_separated), ("numpy_savetxt.txt", numpy_savetxt),
            ("sample_interval.csv", sample_interval), ("quoted_fields.csv", quoted_fields),
            ("crlf_logger.csv", crlf_logger), ("settings_beside_data.csv", settings_beside_data),
            ("sample_numbers.csv", sample_numbers)]


def main():
    for name, make in EXAMPLES:
        text, pulses = make()
        (HERE / name).write_bytes(text.encode("ascii"))
        print(f"{name}: {pulses} pulses")
    return 0


if __name__ == "__main__":
    sys.exit(main())
