#!/usr/bin/env bash
# Reads one capture larger than 4.5 GiB on every path and checks that they agree: 1 thread,
# every core and the streaming driver (--threads 0) must give the same records, the same
# transitions and byte-identical rate files, each within 64 MiB of peak memory. A pipe
# (`cat FILE | kiravo-bench`) is read too and reported beside them. Offsets and counts past
# 2^32 bytes are guarded by no other run, since the file needs the disk.
#
# usage: bench/past_4gib.sh [FILE]    without FILE, one is generated and removed afterwards
# Environment:
#   KIRAVO_BENCH       the kiravo-bench to check (default build/bench/kiravo-bench)
#   KIRAVO_GENCAPTURE  the generator (default: beside KIRAVO_BENCH)
#   PAST_4GIB_DIR      where the capture and rate files go (default /tmp)
#   RECORDS            records to generate (default 290000000: about 5.3 GB in the plain form)
#   FORM               kiravo-gencapture form to generate (default plain)
#   LEAST_BYTES        the size required (default 4.5 GiB; smaller only to try the script)
# Exit status: 0 when the three paths agree within the memory limit, 1 otherwise, 2 when the
# disk has no room or the tools are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${KIRAVO_BENCH:-$PWD/build/bench/kiravo-bench}
gencapture=${KIRAVO_GENCAPTURE:-$(dirname "$bench")/kiravo-gencapture}
dir=${PAST_4GIB_DIR:-/tmp}
records=${RECORDS:-290000000}
form=${FORM:-plain}
least_bytes=${LEAST_BYTES:-$((9 << 29))}  # 4.5 GiB
memory_limit_kib=$((64 << 10))
cores=$(nproc)

[[ -x $bench ]] || { echo "past_4gib.sh: no kiravo-bench at $bench: build first (./test.sh)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "past_4gib.sh: /usr/bin/time is needed for peak memory (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d "$dir/kiravo-past-4gib.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ $# -ge 1 ]]; then
    capture=$(realpath "$1")
    [[ -f $capture ]] || { echo "past_4gib.sh: no capture file \"$1\"" >&2; exit 2; }
    # Rate files land beside the path read, so the capture is read through a link here.
    ln -s "$capture" "$work/capture.csv"
    needed=$((1 << 30))
else
    [[ -x $gencapture ]] || { echo "past_4gib.sh: no kiravo-gencapture at $gencapture" >&2; exit 2; }
    # The capture, three rate files and room to spare.
    needed=$((least_bytes + (2 << 30)))
fi
available=$(df --output=avail -B1 "$work" | tail -n1 | tr -d ' ')
if ((available < needed)); then
    echo "past_4gib.sh: $dir has $((available >> 20)) MiB free, this run needs" \
        "$((needed >> 20)) MiB; set PAST_4GIB_DIR to a folder with more room" >&2
    exit 2
fi
if [[ $# -eq 0 ]]; then
    echo "generating $records records ($form) in $work" >&2
    start=$EPOCHREALTIME
    "$gencapture" --form "$form" "$records" "$work/capture.csv"
    echo "generated in $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s" >&2
fi
bytes=$(stat -L -c %s "$work/capture.csv")
if ((bytes < least_bytes)); then
    echo "past_4gib.sh: the capture has $bytes bytes, fewer than 4.5 GiB ($least_bytes); give" \
        "more RECORDS or a larger FILE" >&2
    exit 2
fi
ln -s /dev/stdin "$work/pipe.csv"
cat "$work/capture.csv" >/dev/null  # warm the page cache, as far as it holds the file

field() { grep -o "$1=[^ ]*" "$2" | head -n1 | cut -d= -f2; }
failures=0
reference=
printf '%s\n' "capture: $bytes bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 2^30 }') GiB), $cores cores, checkout at $(git rev-parse --short HEAD 2>/dev/null || echo "?")"
echo
echo "| path | seconds | MB/s | records | transitions | rate file bytes | same rate file | peak MiB | checked |"
echo "|---|---|---|---|---|---|---|---|---|"
for path in "1 thread" "$cores threads" "streaming (--threads 0)" "pipe"; do
    out=$work/out.txt err=$work/err.txt timing=$work/time.txt
    case $path in
        "1 thread") threads=1 input=$work/capture.csv ;;
        streaming*) threads=0 input=$work/capture.csv ;;
        pipe) threads=1 input=$work/pipe.csv ;;
        *) threads=$cores input=$work/capture.csv ;;
    esac
    echo "reading: $path" >&2
    status=0
    if [[ $path == pipe ]]; then
        cat "$work/capture.csv" | /usr/bin/time -v -o "$timing" "$bench" --rate-file \
            --threads "$threads" "$input" >"$out" 2>"$err" || status=$?
    else
        /usr/bin/time -v -o "$timing" "$bench" --rate-file --threads "$threads" "$input" \
            >"$out" 2>"$err" || status=$?
    fi
    rates=${input%.csv}_out.csv
    peak_kib=$(awk '/Maximum resident/ { print $6 }' "$timing")
    peak=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
    checked=$([[ $path == pipe ]] && echo "reported" || echo "yes")
    if ((status != 0)); then
        message=$(grep -v '^Command' "$err" | head -n1 | sed "s|$work/||g")
        echo "| $path | – | – | – | error: $message | – | – | $peak | $checked |"
        [[ $checked == yes ]] && failures=$((failures + 1))
        continue
    fi
    seconds=$(field seconds "$out")
    rate_bytes=$(stat -c %s "$rates")
    result="$(field records "$out") $(field transitions "$out")"
    if [[ -z $reference ]]; then
        reference=$result
        cp "$rates" "$work/reference_rates.csv"
        same="–"
    elif [[ $result == "$reference" ]] && cmp -s "$rates" "$work/reference_rates.csv"; then
        same="yes"
    else
        same="NO"
        [[ $checked == yes ]] && failures=$((failures + 1))
    fi
    if ((peak_kib > memory_limit_kib)) && [[ $checked == yes ]]; then
        failures=$((failures + 1))
        peak="$peak (over 64)"
    fi
    [[ $path == "1 thread" ]] || rm -f "$rates"
    echo "| $path | $seconds | $(field mb_per_s "$out") | $(field records "$out") |" \
        "$(field transitions "$out") | $rate_bytes | $same | $peak | $checked |"
done
echo
if ((failures == 0)); then
    echo "past 4 GiB: 1 thread, $cores threads and the streaming driver agree, each within 64 MiB"
else
    echo "past 4 GiB: $failures check(s) failed (see the table)"
    exit 1
fi
