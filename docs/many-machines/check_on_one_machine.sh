#!/usr/bin/env bash
# Runs the README's three ways of spreading a batch over machines on this one machine (the
# Slurm array's tasks one after another, GNU parallel with the local machine as its one ssh
# login, Dask with a local cluster) and checks that each joined summary holds what one
# kiravo-cli run over all the captures gives. Exits 77 when GNU parallel or Dask is missing.
#
# usage: docs/many-machines/check_on_one_machine.sh [BUILD]   (default build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
export PATH=$build/cli:$PATH PYTHONPATH=$build/python
python=/usr/bin/python3
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
$python -c 'import dask.distributed, pandas' 2>/dev/null || { echo "Dask is not installed"; exit 77; }
work=$(mktemp -d /tmp/kiravo-many.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The captures: every example, text and binary, and copies under names with a space, a line
# end and bytes that are not UTF-8; a folder among them cannot be read.
mkdir captures captures/folder.csv
find "$repo/examples" -maxdepth 1 -type f ! -name '*.py' -exec cp {} captures/ \;
cp "$repo/examples/names_units.csv" "captures/with space.csv"
cp "$repo/examples/noisy_sensor.csv" "captures/line
end.csv"
cp "$repo/examples/tab_separated.tsv" "captures/latin1-$(printf '\xe9').tsv"
find "$PWD/captures" -mindepth 1 -print0 | sort -z >captures.list
echo '{"kiravo_recipe": 1, "detect": true, "limit": ["rates.max=..2800"]}' >stand.json

status=0
kiravo-cli --files-from captures.list --null --recipe stand.json --json \
    --summary reference.csv >reference.jsonl 2>/dev/null || status=$?
[[ $status == 1 ]] || { echo "the reference run exited $status, not 1"; exit 1; }

# Slurm: the array's four tasks, one after another.
for task in 0 1 2 3; do
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=4 SLURM_CPUS_PER_TASK=2 \
        bash "$here/kiravo-shard.sbatch" >/dev/null 2>&1 || :
done
awk 'NR == 1 || FNR > 1' summary-*.csv >slurm.csv

# GNU parallel: 5 names a job, the local machine as its login (":"), in the order given.
parallel -0 -N 5 --keep-order --sshlogin 2/: --basefile stand.json \
    kiravo-cli --json --recipe stand.json --threads 1 <captures.list >parallel.jsonl 2>/dev/null || :

# Dask: a cluster of four workers on this machine.
$python "$here/dask_batch.py" captures.list stand.json dask.csv >/dev/null 2>&1

$python - <<'PY'
import csv, json, math

def rows(name):
    with open(name, newline="", encoding="utf-8", errors="surrogateescape") as text:
        return list(csv.DictReader(text))

def same(a, b):
    if a in ("", "nan", None) or b in ("", "nan", None):
        return a in ("", "nan", None) and b in ("", "nan", None)
    try:
        return math.isclose(float(a), float(b), rel_tol=0, abs_tol=0)
    except ValueError:
        return a == b

reference = rows("reference.csv")
by_file = {row["file"]: row for row in reference}
with open("captures.list", "rb") as listed:
    captures = listed.read().count(b"\0")
assert len(by_file) == len(reference) == captures, (len(reference), captures)
assert sorted(row["verdict"] for row in reference).count("error") == 1

slurm = rows("slurm.csv")
assert sorted(map(tuple, (r.values() for r in slurm))) == \
    sorted(map(tuple, (r.values() for r in reference))), "the Slurm shards differ"

with open("reference.jsonl", encoding="utf-8") as one, open("parallel.jsonl", encoding="utf-8") as many:
    assert one.read() == many.read(), "GNU parallel's lines differ"

dask = rows("dask.csv")
assert [row["file"] for row in dask] == [row["file"] for row in reference]
for row in dask:
    expected = by_file[row["file"]]
    for column in ("records", "transitions", "rates.count", "rates.min", "rates.max",
                   "rates.mean", "rates.median", "rates.stdev", "verdict"):
        assert same(row[column], expected[column]), (row["file"], column, row[column], expected[column])
    assert bool(row["error"]) == bool(expected["error"])
print(f"{len(reference)} captures: the Slurm shards, GNU parallel and Dask agree with one run")
PY
