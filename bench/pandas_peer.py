#!/usr/bin/python3
"""The peer we measure Kiravo against: pandas read_csv of a capture, then the same rising-edge
detection in numpy. Prints the read time and the total, with the transition count as a check.

usage: pandas_peer.py CAPTURE [--upper 4] [--lower 1]
Assumes the 16 header fields are on the first line, as kiravo-gencapture writes them.
"""
import argparse
import time

import numpy as np
import pandas as pd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("capture")
    parser.add_argument("--upper", type=float, default=4.0)
    parser.add_argument("--lower", type=float, default=1.0)
    args = parser.parse_args()

    start = time.perf_counter()
    frame = pd.read_csv(args.capture, header=None, skiprows=1, names=["time", "value"],
                        dtype=np.float64, engine="c")
    read_done = time.perf_counter()
    times = frame["time"].to_numpy()
    values = np.concatenate([np.zeros(4), frame["value"].to_numpy()])
    times = np.concatenate([np.zeros(4), times])
    # Position 5 is index i-4, position 4 is i-3, position 1 is i (zero samples in front).
    found = ((values[:-4] < args.lower) & (values[1:-3] > args.lower) &
             (values[4:] > args.upper))
    dated = times[:-4][found]
    rates = 30.0 / np.diff(dated)
    end = time.perf_counter()
    print(f"pandas transitions={found.sum()} records={len(frame)} "
          f"read_seconds={read_done - start:.3f} seconds={end - start:.3f} rates={len(rates)}")


if __name__ == "__main__":
    main()
