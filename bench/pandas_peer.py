#!/usr/bin/python3
"""A peer we measure Kiravo against: pandas read_csv of a capture, then the same rising-edge
detection in numpy. Prints the read time and the total, with the transition count as a check.

The rule is Kiravo's: records numbered from 1 after the header, a transition at record i >= 5
when value[i-4] < lower, value[i-3] > lower and value[i] > upper.

usage: pandas_peer.py CAPTURE [--form FORM] [--upper 4] [--lower 1]
FORM is a kiravo-gencapture form; it names the dialect. Every form has one header line (the
16 header fields of the capture forms are on the first line, as kiravo-gencapture writes them).
"""
import argparse
import time

import numpy as np
import pandas as pd

# read_csv arguments of each form, beside the header line and the column names.
DIALECTS = {
    "plain": {},
    "fixed9": {},
    "sci": {},
    "spaced": {"skipinitialspace": True},
    "quoted": {},
    "repr": {},
    "numpy": {},
    "tab": {"sep": "\t", "names": ["time", "value", "channel2"]},
    "semicolon-comma": {"sep": ";", "decimal": ","},
    "savetxt": {"sep": " "},
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("capture")
    parser.add_argument("--form", choices=sorted(DIALECTS), default="plain")
    parser.add_argument("--upper", type=float, default=4.0)
    parser.add_argument("--lower", type=float, default=1.0)
    args = parser.parse_args()
    dialect = {"sep": ",", "names": ["time", "value"], **DIALECTS[args.form]}

    start = time.perf_counter()
    frame = pd.read_csv(args.capture, header=None, skiprows=1, dtype=np.float64, engine="c",
                        **dialect)
    read_done = time.perf_counter()
    times = frame["time"].to_numpy()
    values = frame["value"].to_numpy()
    # Element k of each slice belongs to record k + 5: position 5 of the window is record
    # k + 1, position 4 record k + 2, position 1 record k + 5.
    found = ((values[:-4] < args.lower) & (values[1:-3] > args.lower) &
             (values[4:] > args.upper))
    dated = times[:-4][found]
    rates = 30.0 / np.diff(dated)
    end = time.perf_counter()
    print(f"pandas transitions={found.sum()} records={len(frame)} "
          f"read_seconds={read_done - start:.3f} seconds={end - start:.6f} rates={len(rates)}")


if __name__ == "__main__":
    main()
