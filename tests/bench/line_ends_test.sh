#!/usr/bin/env bash
# kiravo-line-ends counts what wc -l counts in every mode: a capture of odd size spans several
# 256 KiB pieces, the 16- and 32-byte blocks and the tails after them; a file of line feeds
# alone fills every byte's count in a block at once.
# usage: line_ends_test.sh KIRAVO_GENCAPTURE KIRAVO_LINE_ENDS
set -euo pipefail
gencapture=$1 line_ends=$2
"$gencapture" --form repr 100001 line_ends_test.csv
head -c 300007 /dev/zero | tr '\0' '\n' >line_ends_only.txt
modes=(memchr read)
[[ $(uname -m) == x86_64 ]] && modes+=(sse2)
for file in line_ends_test.csv line_ends_only.txt; do
    want=$(wc -l <"$file")
    for mode in "${modes[@]}" default; do
        options=(--repeat 2)
        [[ $mode == default ]] || options+=(--mode "$mode")
        expected=$want
        [[ $mode == read ]] && expected=0
        got=$("$line_ends" "${options[@]}" "$file")
        if [[ $(grep -c "^mode=[a-z0-9]* lines=$expected bytes=$(stat -c %s "$file") " <<<"$got") != 2 ]]; then
            echo "kiravo-line-ends ${options[*]} $file: expected $expected lines, got:"
            echo "$got"
            exit 1
        fi
    done
done
if "$line_ends" --mode nonsense line_ends_test.csv 2>/dev/null; then
    echo "an unknown mode was taken"
    exit 1
fi
echo "every mode counted the lines of both files"
