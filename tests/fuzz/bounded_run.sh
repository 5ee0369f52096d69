#!/usr/bin/env bash
# A bounded fuzz run for the test suite. The seed is printed, so a failure can be replayed:
#   KIRAVO_FUZZ_SEED=N tests/fuzz/bounded_run.sh build-asan/tests/kiravo-fuzz
# New inputs go to a scratch copy of the corpus; a crash leaves its input in the scratch folder
# (keep it in tests/fuzz/corpus as a regression case once fixed).
set -euo pipefail
fuzzer=$1
seconds=${KIRAVO_FUZZ_SECONDS:-60}
seed=${KIRAVO_FUZZ_SEED:-$(( $(date +%s) % 1000000 ))}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kiravo-fuzz-run-XXXXXX)
mkdir -p "$work/corpus" "$work/crashes"
cp "$here"/corpus/* "$work/corpus/"
echo "fuzz: seed=$seed seconds=$seconds scratch=$work"
if "$fuzzer" -seed="$seed" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units' "$work/log" || true
    echo "fuzz: no finding with seed $seed"
    rm -rf "$work"
else
    tail -n 60 "$work/log"
    echo "fuzz: FINDING with seed $seed; inputs in $work/crashes" >&2
    exit 1
fi
