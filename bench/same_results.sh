#!/usr/bin/env bash
# Checks that two kiravo-cli builds give the same results, byte for byte: the summary line, the
# JSON, the rate file, the duty file and the rejected file, plain and with every measurement
# option on, on 1 thread, on many and through a pipe, for each capture given.
#
# usage: bench/same_results.sh OLD_CLI NEW_CLI THREADS CAPTURE...   (exit 1 on any difference)
# Environment: THRESHOLDS (default "--upper 2 --lower -1"), KIRAVO_SAME_DIR (scratch folder).
set -uo pipefail
[[ $# -ge 4 ]] || { sed -n '5,6p' "$0" | sed 's/^# //' >&2; exit 2; }
old=$1 new=$2 many=$3
shift 3
read -r -a thresholds <<<"${THRESHOLDS:---upper 2 --lower -1}"
scratch=${KIRAVO_SAME_DIR:-$(mktemp -d /tmp/kiravo-same.XXXXXX)}
mkdir -p "$scratch"
every=(--holdoff 1e-9 --max-rate 1e12 --min-rate 1e-12 --max-step 1e6 --crossing interpolate
       --pulses-per-rev 2 --both-edges --gap 10 --split-at-gaps --histogram 50)
# Rejections by hold-off and steps too, so that the rejected file holds lines.
rejecting=(--holdoff 2e-5 --max-step 20 --crossing interpolate --both-edges --histogram 20)
differences=0
run() {  # CLI TAG CAPTURE WAY OPTIONS...: every output of one run into scratch/TAG.*
    local cli=$1 tag=$2 capture=$3 way=$4
    shift 4
    # The same names for both: the JSON names the files it wrote.
    local out=$scratch/run
    local files=(--rate-file-to "$out.rates" --duty-file "$out.duty" --rejected-file "$out.rejected")
    [[ " $* " == *" --both-edges "* ]] || files=(--rate-file-to "$out.rates")
    case $way in
        pipe) "$cli" "${thresholds[@]}" "$@" "${files[@]}" --json - <"$capture" >"$out.json" 2>&1
              echo "status $?" >>"$out.json"
              "$cli" "${thresholds[@]}" "$@" - <"$capture" >"$out.summary" 2>&1 ;;
        *) "$cli" "${thresholds[@]}" --threads "$way" "$@" "${files[@]}" --json "$capture" \
               >"$out.json" 2>&1
           echo "status $?" >>"$out.json"
           "$cli" "${thresholds[@]}" --threads "$way" "$@" "$capture" >"$out.summary" 2>&1 ;;
    esac
    local kind
    for kind in json summary rates duty rejected; do
        rm -f "$scratch/$tag.$kind"
        [[ -e $out.$kind ]] && mv "$out.$kind" "$scratch/$tag.$kind"
    done
}
for capture in "$@"; do
    for way in 1 "$many" pipe; do
        for set in plain every rejecting; do
            case $set in
                plain) options=() ;;
                every) options=("${every[@]}") ;;
                rejecting) options=("${rejecting[@]}") ;;
            esac
            run "$old" old "$capture" "$way" "${options[@]}"
            run "$new" new "$capture" "$way" "${options[@]}"
            verdict=same
            for kind in json summary rates duty rejected; do
                [[ -e $scratch/old.$kind || -e $scratch/new.$kind ]] || continue
                if ! cmp -s "$scratch/old.$kind" "$scratch/new.$kind"; then
                    verdict="DIFFERENT ($kind)"
                    differences=$((differences + 1))
                fi
            done
            printf '%-28s %-6s %-10s %s\n' "$(basename "$capture")" "$way" "$set" "$verdict"
        done
    done
done
[[ -n ${KIRAVO_SAME_DIR:-} ]] || rm -rf "$scratch"
[[ $differences -eq 0 ]]
