#!/usr/bin/env bash
# Measures the binary captures: for each format, a synthetic file of SAMPLES samples
# (kiravo-genbinary), read by Kiravo on one thread (also with every measurement on), on every core and through a pipe, against the memory's own
# limit (`cat FILE > /dev/null`) and against the same samples as a text capture. Every row
# reports its transitions, so a format read wrongly shows beside the others (the TRC, ISF, BIN
# and Siglent files and the text hold the same signal; the WAVs are the same pulses in full-scale units).
#
# usage: bench/compare_binary.sh SAMPLES     (500000000, 500M; the text twin gets SAMPLES / 10)
# Environment: KIRAVO_BENCH, KIRAVO_GENBINARY, REPEAT (best of, default 3), FORMS (default
# "wav16 wav8 trc16 trc8 isf16 bin sig8 sig16"), KIRAVO_COMPARE_DIR (scratch folder; default a
# new one).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${KIRAVO_BENCH:-$PWD/build/bench/kiravo-bench}
genbinary=${KIRAVO_GENBINARY:-$(dirname "$bench")/kiravo-genbinary}
repeat=${REPEAT:-3}
[[ $# -eq 1 ]] || { sed -n '8,10p' "$0" | sed 's/^# //' >&2; exit 2; }
samples=$1
case $samples in
    *[kK]) samples=$((${samples%?} * 1000)) ;;
    *[mM]) samples=$((${samples%?} * 1000000)) ;;
    *[gG]) samples=$((${samples%?} * 1000000000)) ;;
esac
if [[ -n ${KIRAVO_COMPARE_DIR:-} ]]; then
    scratch=$KIRAVO_COMPARE_DIR
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d /tmp/kiravo-compare-binary.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
fi
ln -sf /dev/stdin "$scratch/stdin"

best() {  # command...: the best seconds of REPEAT runs, then the transitions and peak RSS
    local seconds= result= peak= s
    for ((round = 0; round < repeat; ++round)); do
        local out
        out=$( { /usr/bin/time -f 'peak_kib=%M' "$@" 2>&1; } 2>&1 ) || true
        s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out" | head -1)
        [[ -n $s ]] || { echo "error 0 0"; return; }
        if [[ -z $seconds ]] || awk -v a="$s" -v b="$seconds" 'BEGIN { exit !(a < b) }'; then
            seconds=$s
        fi
        result=$(sed -n 's/.*transitions=\([0-9]*\).*/\1/p' <<<"$out" | head -1)
        peak=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' <<<"$out" | tail -1)
    done
    echo "$seconds $result $peak"
}
cat_seconds() {
    local start end
    start=$(date +%s.%N)
    cat "$1" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
row() {  # what samples seconds transitions peak_kib
    awk -v w="$1" -v n="$2" -v s="$3" -v t="$4" -v p="$5" 'BEGIN {
        printf "| %-28s | %6.3f s | %7.2f G samples/s | %9s | %5.1f MiB |\n", w, s, (s > 0 ? n / s / 1e9 : 0), t, p / 1024 }'
}

echo "| run | seconds | speed | transitions | peak RSS |"
echo "|---|---|---|---|---|"
for form in ${FORMS:-wav16 wav8 trc16 trc8 isf16 bin sig8 sig16}; do
    file=$scratch/gen-$form
    n=$samples
    # An ISF curve's length has at most nine digits: 499,999,999 points of two bytes.
    [[ $form == isf16 && $n -gt 499999999 ]] && n=499999999
    "$genbinary" "$form" "$n" "$file"
    case $form in wav*) thresholds=(--upper 0.3 --lower -0.1) ;; *) thresholds=(--upper 2 --lower -1) ;; esac
    cat "$file" >/dev/null
    mb=$(( $(stat -c %s "$file") / 1000000 ))
    read -r s t p < <(echo "$(cat_seconds "$file") – 0")
    for ((round = 1; round < repeat; ++round)); do
        c=$(cat_seconds "$file")
        awk -v a="$c" -v b="$s" 'BEGIN { exit !(a < b) }' && s=$c
    done
    row "$form ($mb MB): cat > /dev/null" "$n" "$s" "–" 0
    read -r s t p < <(best "$bench" "${thresholds[@]}" --threads 1 "$file")
    row "$form: Kiravo, 1 thread" "$n" "$s" "$t" "$p"
    read -r s t p < <(best "$bench" "${thresholds[@]}" --threads "$(nproc)" "$file")
    row "$form: Kiravo, $(nproc) threads" "$n" "$s" "$t" "$p"
    # Every measurement on (interpolated crossings and both edges among them), against the
    # plain row above it.
    read -r s t p < <(best "$bench" --measure "${thresholds[@]}" --threads 1 "$file")
    row "$form: Kiravo, 1 thread, --measure" "$n" "$s" "$t" "$p"
    if [[ $form != bin ]]; then
        read -r s t p < <(best bash -c 'f=$1 b=$2; shift 2; cat "$f" | "$b" --threads 0 "$@"' _ "$file" "$bench" "${thresholds[@]}" "$scratch/stdin")
        row "$form: Kiravo, pipe" "$n" "$s" "$t" "$p"
    fi
done
twin=$((samples / 10))
"$genbinary" csv "$twin" "$scratch/twin.csv"
"$genbinary" trc16 "$twin" "$scratch/twin.trc"
for file in twin.trc twin.csv; do
    for threads in 1 "$(nproc)"; do
        read -r s t p < <(best "$bench" --upper 2 --lower -1 --threads "$threads" "$scratch/$file")
        row "$file ($twin), $threads thread(s)" "$twin" "$s" "$t" "$p"
    done
done
