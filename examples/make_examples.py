#!/usr/bin/env python3
"""Writes the example captures. Deterministic: the same bytes on every machine.

engine_run_up.csv  crank sensor with two pulses per revolution while an engine speeds up
                   from 600 to 3000 RPM, sampled at 2 kHz; with the default multiplier of 30 the
                   chart reads in RPM. Rising edges.
noisy_sensor.csv   a falling-edge sensor whose plateaus carry noise and single-sample glitches
                   into the band between the thresholds; the hysteresis ignores them.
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


def main():
    for name, make in [("engine_run_up.csv", engine_run_up), ("noisy_sensor.csv", noisy_sensor)]:
        text, pulses = make()
        (HERE / name).write_bytes(text.encode("ascii"))
        print(f"{name}: {pulses} pulses")
    return 0


if __name__ == "__main__":
    sys.exit(main())
