#!/usr/bin/env bash
# Two rows beside bench/compare.sh's table, on this machine:
#  - a batch: FILES captures of about 100 KB each (kiravo-gencapture), `cat` of them all into
#    /dev/null against kiravo-cli --files-from on every core (files read at once, one thread
#    each) and with --threads 1 (one after another);
#  - the Python module against kiravo-cli on the same capture: kiravo.read() in a running
#    Python, `python3 -c 'import kiravo; kiravo.read(...)'` as a process, and kiravo-cli --json,
#    on one thread and on every core.
# Rounds alternate the runs compared; the best and the median of each are printed.
#
# usage: bench/batch_and_python.sh [FILES [RECORDS]]   (10000 files; 20000000 records)
# Environment: KIRAVO_BUILD (default build), KIRAVO_COMPARE_DIR (scratch; default a new one in
# /tmp), REPEAT (rounds, default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${KIRAVO_BUILD:-$repo/build}
cli=$build/cli/kiravo-cli
gencapture=$build/bench/kiravo-gencapture
python=/usr/bin/python3
files=${1:-10000}
records=${2:-20000000}
repeat=${REPEAT:-7}
cores=$(nproc)
[[ -x $cli && -x $gencapture && -d $build/python/kiravo ]] ||
    { echo "batch_and_python.sh: build first (./test.sh): no $cli or $build/python" >&2; exit 1; }
if [[ -n ${KIRAVO_COMPARE_DIR:-} ]]; then
    scratch=$KIRAVO_COMPARE_DIR
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d /tmp/kiravo-batch.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
fi

now() { date +%s.%N; }
# best and median of the numbers on stdin
best_and_median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.4f %.4f\n", v[1], v[int((NR + 1) / 2)] }'; }
timed() {  # KEY COMMAND...: one run, its wall time appended to KEY's list
    local key=$1 start
    shift
    start=$(now)
    "$@" >/dev/null
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.6f\n", b - a }' >>"$scratch/$key.times"
}

# The batch: 7,000 records of the plain form make about 100 KB.
batch=$scratch/batch
if [[ ! -s $scratch/list-$files ]]; then
    mkdir -p "$batch"
    "$gencapture" 7000 "$batch/template.csv" >/dev/null
    for i in $(seq -w 1 "$files"); do cp "$batch/template.csv" "$batch/capture-$i.csv"; done
    rm "$batch/template.csv"
    find "$batch" -name 'capture-*.csv' -print0 | sort -z >"$scratch/list-$files"
fi
bytes=$(du -cb "$batch"/capture-*.csv | tail -n1 | cut -f1)
rm -f "$scratch"/*.times
xargs -0 cat <"$scratch/list-$files" >/dev/null  # warm the page cache
# On a shared machine the other load decides how many cores a batch gets: it is told.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$repeat"); do
    timed cat bash -c "xargs -0 cat <'$scratch/list-$files' >/dev/null"
    timed cli-all "$cli" --files-from "$scratch/list-$files" --null --summary "$scratch/summary.csv"
    timed cli-one "$cli" --threads 1 --files-from "$scratch/list-$files" --null
done
echo "Batch: $files files, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $cores cores, $repeat rounds (best, median seconds); load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | best s | median s | its median / cat's |"
echo "|---|---|---|---|"
read -r cat_best cat_median < <(best_and_median <"$scratch/cat.times")
for key in cat cli-all cli-one; do
    read -r best median < <(best_and_median <"$scratch/$key.times")
    case $key in
        cat) name="cat FILES >/dev/null (xargs, one process)" ;;
        cli-all) name="kiravo-cli --files-from --summary, $cores threads" ;;
        cli-one) name="kiravo-cli --files-from --threads 1" ;;
    esac
    echo "| $name | $best | $median | $(awk -v m="$median" -v c="$cat_median" 'BEGIN { printf "%.3f", m / c }') |"
done
echo "rows in the summary: $(($(wc -l <"$scratch/summary.csv") - 1)), transitions: $(cut -d, -f4 "$scratch/summary.csv" | sort -u | grep -v transitions | paste -sd/ -)"

# The module against kiravo-cli.
capture=$scratch/capture-$records.csv
[[ -s $capture ]] || "$gencapture" "$records" "$capture" >/dev/null
cat "$capture" >/dev/null
export PYTHONPATH=$build/python
rm -f "$scratch"/*.times
echo
echo "Python module against kiravo-cli: $(stat -c %s "$capture" | awk '{ printf "%.1f", $1 / 1e6 }') MB, $repeat rounds"
echo
echo "| threads | run | best s | median s | median / kiravo-cli's |"
echo "|---|---|---|---|---|"
for threads in 1 "$cores"; do
    # In one Python, read() alternating with kiravo-cli run as a process.
    "$python" - "$capture" "$threads" "$repeat" "$cli" >"$scratch/inside.out" <<'PY'
import subprocess, sys, time
import kiravo
capture, threads, repeat, cli = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
kiravo.read(capture, threads=threads)  # warm-up
for _ in range(repeat):
    start = time.perf_counter()
    result = kiravo.read(capture, threads=threads)
    module = time.perf_counter() - start
    start = time.perf_counter()
    subprocess.run([cli, "--json", "--threads", str(threads), capture], check=True,
                   stdout=subprocess.DEVNULL)
    program = time.perf_counter() - start
    print(f"{module:.6f} {program:.6f} {result.statistics['transitions']}")
PY
    cut -d' ' -f1 "$scratch/inside.out" >"$scratch/read-$threads.times"
    cut -d' ' -f2 "$scratch/inside.out" >"$scratch/cli-$threads.times"
    for _ in $(seq "$repeat"); do
        timed "process-$threads" "$python" -c "import kiravo, sys; kiravo.read(sys.argv[1], threads=$threads)" "$capture"
    done
    read -r cli_best cli_median < <(best_and_median <"$scratch/cli-$threads.times")
    for key in cli read process; do
        read -r best median < <(best_and_median <"$scratch/$key-$threads.times")
        case $key in
            cli) name="kiravo-cli --json (a process)" ;;
            read) name="kiravo.read() in a running Python" ;;
            process) name="python3 -c 'import kiravo; kiravo.read(...)'" ;;
        esac
        echo "| $threads | $name | $best | $median | $(awk -v m="$median" -v c="$cli_median" 'BEGIN { printf "%.3f", m / c }') |"
    done
done
echo "transitions found by read(): $(cut -d' ' -f3 "$scratch/inside.out" | sort -u | paste -sd/ -)"
