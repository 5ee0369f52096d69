#!/usr/bin/env bash
# A bounded fuzz run for the test suite. The seed is printed, so a failure can be replayed:
#   KIRAVO_FUZZ_SEED=N tests/fuzz/bounded_run.sh build-asan/tests/kiravo-fuzz
#   KIRAVO_FUZZ_SEED=N KIRAVO_FUZZ_SECONDS=600 tests/fuzz/bounded_run.sh \
#       --dict tests/fuzz/cli.dict build-asan/tests/kiravo-fuzz-cli tests/fuzz/corpus_cli
# Usage: bounded_run.sh [--default-seconds N] [--dict FILE] FUZZER [CORPUS]
# CORPUS is tests/fuzz/corpus unless given; KIRAVO_FUZZ_SECONDS overrides the default time
# (60 s unless --default-seconds says otherwise).
# New inputs go to a scratch copy of the corpus; a crash leaves its input in the scratch folder
# (keep it in the target's corpus folder as a regression case once fixed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
default_seconds=60
dict_options=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --default-seconds) default_seconds=$2; shift 2 ;;
        --dict) dict_options=(-dict="$2"); shift 2 ;;
        *) break ;;
    esac
done
fuzzer=$1
corpus=${2:-$here/corpus}
seconds=${KIRAVO_FUZZ_SECONDS:-$default_seconds}
seed=${KIRAVO_FUZZ_SEED:-$(( $(date +%s) % 1000000 ))}
work=$(mktemp -d /tmp/kiravo-fuzz-run-XXXXXX)
mkdir -p "$work/corpus" "$work/crashes"
cp "$corpus"/* "$work/corpus/"
echo "fuzz: $(basename "$fuzzer") seed=$seed seconds=$seconds scratch=$work"
if "$fuzzer" -seed="$seed" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "${dict_options[@]}" -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units' "$work/log" || true
    echo "fuzz: no finding with seed $seed"
    rm -rf "$work"
else
    tail -n 60 "$work/log"
    echo "fuzz: FINDING with seed $seed; inputs in $work/crashes" >&2
    exit 1
fi
