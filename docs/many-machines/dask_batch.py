#!/usr/bin/env python3
"""A batch of captures on a Dask cluster, one summary row per capture, as kiravo-cli --summary.

usage: dask_batch.py LIST RECIPE SUMMARY [SCHEDULER]
LIST holds the capture paths, NUL-separated (find ... -print0), as every worker sees them;
without SCHEDULER (host:8786), a cluster on this machine.
"""
import os
import sys

import pandas
from dask.distributed import Client, LocalCluster

import kiravo


def flat(figures, prefix=""):
    for key, value in figures.items():
        if isinstance(value, dict):
            yield from flat(value, prefix + key + ".")
        else:
            yield prefix + key, value


def measure(path, recipe):
    try:
        result, error = kiravo.read(path, recipe=recipe, threads=1), None
    except kiravo.CaptureError as failure:
        result, error = failure.result, str(failure)
    row = {"file": path}
    if result is not None:
        row.update(flat(result.statistics))
        row["verdict"] = "error" if error else result.verdict
    row["error"] = error
    return row


if __name__ == "__main__":
    listing, recipe, summary = sys.argv[1:4]
    client = Client(sys.argv[4] if len(sys.argv) > 4 else LocalCluster(n_workers=4))
    with open(listing, "rb") as names:
        paths = [os.fsdecode(name) for name in names.read().split(b"\0") if name]
    rows = client.gather(client.map(measure, paths, recipe=os.path.abspath(recipe)))
    pandas.DataFrame(rows).to_csv(summary, index=False, errors="surrogateescape")
    client.close()
