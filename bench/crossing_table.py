#!/usr/bin/env python3
"""The largest rate error of a noiseless (and a noisy) sine, dated by samples and by
interpolated crossings, as kiravo-cli gives them: the table in docs/performance.md.

    bench/crossing_table.py [KIRAVO_CLI]     (default build/cli/kiravo-cli)

A sine of frequency 1 swinging from 0 to 5 is sampled a whole number of times plus a fraction a
period, so that sample dating alternates between two whole intervals; its true rate with the
multiplier 30 is 30. The thresholds lie around the middle of the swing, close enough for a slow
edge to pass the five-record rule; the level is their middle, the middle of the swing.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

CLI = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "build", "cli", "kiravo-cli")
HEADER = "Source,Scope,Channel,1,Rate,100,Unit,s,Value,V,Probe,x1,Start,0,Comment,none\r\n"
PERIODS = 2000

CASES = [  # samples a period, noise (V), lower, upper
    (10.3, 0.0, "1", "4"),
    (10.3, 0.002, "1", "4"),
    (20.7, 0.0, "1.5", "3.5"),
    (50.7, 0.0, "2.3", "2.7"),
    (50.7, 0.002, "2.3", "2.7"),
    (100.3, 0.0, "2.4", "2.6"),
]


def capture(per_period, noise, path):
    noise_source = random.Random(7)
    with open(path, "w", newline="") as out:
        out.write(HEADER)
        for i in range(int(per_period * PERIODS)):
            t = i / per_period
            value = 2.5 - 2.5 * math.cos(2 * math.pi * t)
            if noise:
                value += noise_source.gauss(0, noise)
            out.write(f"{t!r},{value!r}\r\n")


def largest_error(path, lower, upper, crossing):
    result = subprocess.run([CLI, "--json", "--lower", lower, "--upper", upper, "--crossing",
                             crossing, path], capture_output=True, check=True)
    rates = json.loads(result.stdout)["rates"]
    return rates["count"], max(abs(rates["min"] / 30 - 1), abs(rates["max"] / 30 - 1))


def main():
    print("| samples a period | noise (V) | thresholds | rates | sample dating | interpolated |")
    print("|---:|---:|---|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as folder:
        for per_period, noise, lower, upper in CASES:
            path = os.path.join(folder, "sine.csv")
            capture(per_period, noise, path)
            count, sampled = largest_error(path, lower, upper, "sample")
            _, interpolated = largest_error(path, lower, upper, "interpolate")
            print(f"| {per_period} | {noise} | {lower} / {upper} | {count} | {sampled:.3%} | "
                  f"{interpolated:.5%} |")


if __name__ == "__main__":
    main()
