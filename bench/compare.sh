#!/usr/bin/env bash
# Measures Kiravo against its peers on one capture, in one run, on this machine:
# `wc -l` (one pass over the bytes), Kiravo with one thread and with every core, and pandas
# read_csv with the same detection in numpy. Prints one line each; peak memory from
# /usr/bin/time. The capture is made with kiravo-gencapture when missing.
# usage: bench/compare.sh [CAPTURE] [RECORDS]   (defaults: /tmp/kiravo-1gib.csv, 63000000)
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-/tmp/kiravo-1gib.csv}
records=${2:-63000000}
bench=build/bench/kiravo-bench
[[ -x $bench ]] || { echo "build first: ./test.sh" >&2; exit 1; }
[[ -f $capture ]] || build/bench/kiravo-gencapture "$records" "$capture"
cores=$(nproc)
cat "$capture" >/dev/null  # warm the page cache

peak() { grep 'Maximum resident' "$1" | awk '{print $6 " KiB"}'; }
best_of() {  # best of N runs of a command that prints seconds=S
    local n=$1; shift
    for _ in $(seq "$n"); do "$@"; done | grep -o 'seconds=[0-9.]*' | cut -d= -f2 | sort -n | head -n1
}

echo "capture: $capture ($(stat -c %s "$capture") bytes), $cores cores"
wc_seconds=$( { /usr/bin/time -f '%e' wc -l "$capture" >/dev/null; } 2>&1 | tail -n1)
echo "wc -l: seconds=$wc_seconds"
for threads in 1 "$cores"; do
    /usr/bin/time -v "$bench" --rate-file --threads "$threads" "$capture" >/dev/null 2>"/tmp/kiravo-time.$$"
    seconds=$(best_of 5 "$bench" --rate-file --threads "$threads" "$capture")
    echo "kiravo --threads $threads --rate-file: best of 5 seconds=$seconds" \
        "mb_per_s=$(awk -v b="$(stat -c %s "$capture")" -v s="$seconds" 'BEGIN{printf "%.0f", b/1e6/s}')" \
        "peak=$(peak "/tmp/kiravo-time.$$")"
done
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
    /usr/bin/time -v /usr/bin/python3 bench/pandas_peer.py "$capture" 2>"/tmp/kiravo-time.$$"
    echo "pandas peak=$(peak "/tmp/kiravo-time.$$")"
else
    echo "pandas: not installed (apt-get install python3-pandas)"
fi
rm -f "/tmp/kiravo-time.$$"
if command -v taskset >/dev/null && [[ $cores -gt 2 ]]; then
    for threads in 1 2; do
        echo "on two cores, --threads $threads: best of 3" \
            "$(best_of 3 taskset -c 0,1 "$bench" --rate-file --threads "$threads" "$capture")"
    done
fi
if [[ -x build/bench/kiravo-chart-bench ]]; then
    QT_QPA_PLATFORM=offscreen build/bench/kiravo-chart-bench 2>/dev/null
fi
