#!/usr/bin/env bash
# Measures Kiravo against its peers, one form of capture after another, in one run on this
# machine, and prints one table: `wc -l` (one pass over the bytes), Kiravo on 1 thread, on
# every core and through a pipe, DuckDB on 1 thread and on every core (and its reader alone,
# without the count), Polars on 1 thread and on every core, and pandas. Every run
# reports the transitions it found, so that a run which reads a form wrongly shows beside the
# others; the three Kiravo runs also compare their rate files byte for byte.
#
# usage: bench/compare.sh RECORDS          one capture per form, RECORDS each (3000000, 3M)
#        bench/compare.sh [FORM:]FILE...   these captures; without FORM:, a form named in the
#                                          file's name (cap-sci.csv), else plain
# Forms: plain fixed9 sci spaced quoted repr numpy tab semicolon-comma savetxt
# (kiravo-gencapture).
# Environment:
#   KIRAVO_BENCH       the kiravo-bench to measure (default build/bench/kiravo-bench)
#   KIRAVO_GENCAPTURE  the generator (default: beside KIRAVO_BENCH)
#   FORMS              the forms generated for RECORDS (default: all of them)
#   REPEAT             rounds, each running every measurement of a form once; the best of
#                      each is kept (default 3; pandas runs in the first round only)
#   WARMUP             runs before each measured one, not counted (default 1; pandas none): a
#                      first run after others or after a pause can be slower on a virtual
#                      machine whose cores have gone idle
#   KIRAVO_COMPARE_DIR scratch folder for captures and rate files (default: a new one in /tmp)
#   KIRAVO_BENCH_PEERS where DuckDB and Polars (pinned) are installed from npm when missing
#                      (default ${XDG_CACHE_HOME:-$HOME/.cache}/kiravo-bench-peers)
#   KIRAVO_COMPARE_EXTRAS=1  afterwards, Kiravo on two cores and the chart bench, as before
# DuckDB, Polars and pandas are peers for measuring only; nothing in the build or the tests
# needs them.
# Kiravo runs with --rate-file; the pipe run is `cat FILE | kiravo-bench LINK`, LINK being a
# link to /dev/stdin in the scratch folder, so that its rate file lands there too.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bench=${KIRAVO_BENCH:-$repo/build/bench/kiravo-bench}
gencapture=${KIRAVO_GENCAPTURE:-$(dirname "$bench")/kiravo-gencapture}
repeat=${REPEAT:-3}
warmup=${WARMUP:-1}
cores=$(nproc)
all_forms="plain fixed9 sci spaced quoted repr numpy tab semicolon-comma savetxt"
peers=${KIRAVO_BENCH_PEERS:-${XDG_CACHE_HOME:-$HOME/.cache}/kiravo-bench-peers}
export KIRAVO_BENCH_PEERS=$peers

usage() {
    sed -n '7,10p' "$0" | sed 's/^# //' >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
[[ -x $bench ]] || { echo "compare.sh: no kiravo-bench at $bench: build first (./test.sh)" >&2; exit 1; }
if [[ -n ${KIRAVO_COMPARE_DIR:-} ]]; then
    scratch=$KIRAVO_COMPARE_DIR
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d /tmp/kiravo-compare.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
fi

# The captures: FORM and path of each.
forms=() files=()
if [[ $# -eq 1 && $1 =~ ^[0-9]+[kKmMgG]?$ ]]; then
    records=$1
    case $records in
        *[kK]) records=$((${records%?} * 1000)) ;;
        *[mM]) records=$((${records%?} * 1000000)) ;;
        *[gG]) records=$((${records%?} * 1000000000)) ;;
    esac
    [[ -x $gencapture ]] || { echo "compare.sh: no kiravo-gencapture at $gencapture" >&2; exit 1; }
    for form in ${FORMS:-$all_forms}; do
        echo "generating $form, $records records" >&2
        "$gencapture" --form "$form" "$records" "$scratch/gen-$form.csv"
        forms+=("$form") files+=("$scratch/gen-$form.csv")
    done
else
    for arg in "$@"; do
        form= file=$arg
        if [[ $arg == *:* && " $all_forms " == *" ${arg%%:*} "* ]]; then
            form=${arg%%:*} file=${arg#*:}
        else
            name=$(basename "$arg")
            for candidate in semicolon-comma savetxt fixed9 spaced quoted numpy repr plain tab sci; do
                [[ $name == *"$candidate"* ]] && { form=$candidate; break; }
            done
        fi
        [[ -f $file ]] || { echo "compare.sh: no capture file \"$file\"" >&2; exit 1; }
        forms+=("${form:-plain}") files+=("$file")
    done
fi

# DuckDB from npm into the scratch folder of peers, once.
duckdb_ready=
if command -v node >/dev/null && command -v npm >/dev/null; then
    if [[ ! -d $peers/node_modules/@duckdb/node-api ]]; then
        echo "installing @duckdb/node-api into $peers (a benchmark peer only)" >&2
        mkdir -p "$peers"
        (cd "$peers" && { [[ -f package.json ]] || npm init -y >/dev/null; } &&
            npm install --no-audit --no-fund --silent @duckdb/node-api >&2) ||
            echo "compare.sh: could not install @duckdb/node-api; DuckDB is left out" >&2
    fi
    [[ -d $peers/node_modules/@duckdb/node-api ]] && duckdb_ready=1
else
    echo "compare.sh: node and npm not found; DuckDB is left out" >&2
fi
# Polars, pinned: its CSV reader changes from release to release.
polars_packages=(nodejs-polars@0.25.2 nodejs-polars-linux-x64-gnu@0.25.2)
polars_ready=
if command -v node >/dev/null && command -v npm >/dev/null; then
    if [[ ! -d $peers/node_modules/nodejs-polars-linux-x64-gnu ]]; then
        echo "installing ${polars_packages[*]} into $peers (a benchmark peer only)" >&2
        mkdir -p "$peers"
        (cd "$peers" && { [[ -f package.json ]] || npm init -y >/dev/null; } &&
            npm install --no-audit --no-fund --silent "${polars_packages[@]}" >&2) ||
            echo "compare.sh: could not install nodejs-polars; Polars is left out" >&2
    fi
    [[ -d $peers/node_modules/nodejs-polars-linux-x64-gnu ]] && polars_ready=1
fi
pandas_ready=
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
    pandas_ready=1
else
    echo "compare.sh: pandas not found (apt-get install python3-pandas); pandas is left out" >&2
fi

# The line layouts need layout options: kiravo-bench's when it has them, else kiravo-cli's
# (timed from outside, so its figure includes starting the program).
cli=${KIRAVO_CLI:-$(dirname "$(dirname "$bench")")/cli/kiravo-cli}
bench_has_layouts=
bench_help=$("$bench" --help 2>&1 || :)
[[ $bench_help == *--separator* ]] && bench_has_layouts=1
layout_args() {
    case $1 in
        tab) echo --header-lines 1 --separator tab --time-column 1 --value-column 2 ;;
        semicolon-comma) echo --header-lines 1 --separator ';' --decimal-comma ;;
        savetxt) echo --header-lines 1 --separator space ;;
    esac
}
kiravo_tool() {  # form: which program reads it
    if [[ $1 != tab && $1 != semicolon-comma && $1 != savetxt ]] || [[ -n $bench_has_layouts ]]; then
        echo bench
    elif [[ -x $cli ]]; then
        echo cli
    else
        echo bench
    fi
}

now() { echo "$EPOCHREALTIME"; }  # no process of its own, unlike date
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
peak_mib() { awk '/Maximum resident/ { printf "%.1f", $6 / 1024 }' "$1"; }
field() { grep -o "$1=[^ ]*" | head -n1 | cut -d= -f2; }
min_of() { sort -g | head -n1; }
row() {  # form mb run seconds transitions peak note against polars; the rate comes from $bytes
    local mb_s=– shown=$4
    if [[ $4 != – ]]; then
        mb_s=$(awk -v b="$bytes" -v s="$4" 'BEGIN { printf "%.0f", (s > 0 ? b / 1e6 / s : 0) }')
        shown=$(awk -v s="$4" 'BEGIN { printf "%.4f", s }')
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$shown" "$mb_s" "$5" "$6" "$7" "$8" "${9:-–}"
}
# One run of Kiravo: kiravo_once KEY TOOL FILE|PIPE CAPTURE LINK THREADS LAYOUT...
# (PIPE: `cat CAPTURE | kiravo LINK`). Its figures are added to $scratch/KEY.runs; a failure
# is kept in $scratch/KEY.error (the first one), the peak memory in $scratch/KEY.peak.
kiravo_once() {
    local key=$1 tool=$2 how=$3 capture=$4 link=$5 threads=$6
    shift 6
    local out=$scratch/kiravo.out err=$scratch/kiravo.err timing=$scratch/time.out
    local command=("$bench" --rate-file --threads "$threads" "$@" "$link") status=0 start seconds
    [[ $tool == cli ]] && command=("$cli" --json --rate-file --threads "$threads" "$@" "$link")
    [[ -s $scratch/$key.error ]] && return
    for _ in $(seq 0 "$warmup"); do  # the last one counts
        status=0
        start=$EPOCHREALTIME
        if [[ $how == PIPE ]]; then
            cat "$capture" | /usr/bin/time -v -o "$timing" "${command[@]}" >"$out" 2>"$err" ||
                status=$?
        else
            /usr/bin/time -v -o "$timing" "${command[@]}" >"$out" 2>"$err" || status=$?
        fi
        seconds=$(elapsed "$start" "$EPOCHREALTIME")
        ((status == 0)) || break
    done
    peak_mib "$timing" >"$scratch/$key.peak"
    if [[ $tool == cli ]]; then
        # One JSON line: the figures kiravo-bench prints, the time taken from outside.
        local records transitions
        records=$(grep -o '"records":[^,]*' "$out" | head -n1 | cut -d: -f2 | awk '{ printf "%.0f", $1 }')
        transitions=$(grep -o '"transitions":[0-9]*' "$out" | cut -d: -f2)
        grep -q '"error":null' "$out" || status=1
        echo "transitions=$transitions records=$records seconds=$seconds" >"$out"
    fi
    if ((status != 0)); then
        local message
        message="error: $(grep -v '^Command' "$err" | head -n1 | sed "s|$scratch/||g" | cut -c1-160)"
        [[ $tool == cli ]] && message=${message/error: kiravo-cli: /error: }
        echo "$message" >"$scratch/$key.error"
        return
    fi
    cat "$out" >>"$scratch/$key.runs"
}
# One run of a peer: peer_once KEY command...; its figures are added to $scratch/KEY.runs.
peer_once() {
    local key=$1
    shift
    local out=$scratch/peer.out err=$scratch/peer.err timing=$scratch/time.out
    [[ -s $scratch/$key.error ]] && return
    for _ in $(seq 0 "$warmup"); do  # the last one counts
        if ! /usr/bin/time -v -o "$timing" "$@" >"$out" 2>"$err"; then
            echo "error: $(grep -o 'error=.*' "$out" | head -n1)$(grep -v '^Command' "$err" | grep -i error | head -n1)" >"$scratch/$key.error"
            return
        fi
    done
    peak_mib "$timing" >"$scratch/$key.peak"
    cat "$out" >>"$scratch/$key.runs"
}
# What the runs of KEY came to: sets r_seconds (the best), r_result (the transitions and
# records, or the error) and r_peak.
summary_of() {
    local key=$1
    r_seconds=– r_peak=–
    [[ -s $scratch/$key.peak ]] && r_peak=$(cat "$scratch/$key.peak")
    if [[ -s $scratch/$key.error ]]; then
        r_result=$(cat "$scratch/$key.error")
        return
    fi
    r_seconds=$(field seconds <"$scratch/$key.runs" | min_of)
    r_result="$(field transitions <"$scratch/$key.runs" | sort -u | paste -sd/ -) ($(field records <"$scratch/$key.runs" | sort -u | paste -sd/ -) records)"
}

echo "Kiravo: $bench (checkout at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')), $cores cores, best of $repeat rounds, $warmup warm-up run(s) before each measured one"
echo
echo "| form | MB | run | seconds | MB/s | transitions | peak MiB | rate file | DuckDB's time / Kiravo's | Polars' time / Kiravo's |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for index in "${!files[@]}"; do
    form=${forms[$index]} file=${files[$index]}
    bytes=$(stat -L -c %s "$file")
    mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
    link=$scratch/$form.csv pipe_link=$scratch/$form-pipe.csv
    [[ $file -ef $link ]] || ln -sf "$(realpath "$file")" "$link"
    ln -sf /dev/stdin "$pipe_link"
    read -r -a extra <<<"$(layout_args "$form")"
    echo "measuring $form ($mb MB)" >&2
    cat "$file" >/dev/null  # warm the page cache

    # Rounds: each round runs every measurement once (after WARMUP runs of it), so that a
    # moment when the machine is slow falls on all of them alike rather than on all the runs
    # of one.
    rm -f "$scratch"/*.runs "$scratch"/*.error "$scratch"/*.peak
    tool=$(kiravo_tool "$form")
    via=$([[ $tool == cli ]] && echo " (kiravo-cli)" || :)
    rates_file=same rates_pipe=same
    for round in $(seq "$repeat"); do
        for _ in $(seq 0 "$warmup"); do
            start=$(now)
            lines=$(wc -l <"$file")
            seconds=$(elapsed "$start" "$(now)")
        done
        echo "seconds=$seconds" >>"$scratch/wc.runs"

        kiravo_once kiravo-1 "$tool" FILE "$file" "$link" 1 "${extra[@]}"
        cp -f "${link%.csv}_out.csv" "$scratch/rates-1.csv" 2>/dev/null || : >"$scratch/rates-1.csv"
        kiravo_once kiravo-all "$tool" FILE "$file" "$link" "$cores" "${extra[@]}"
        cmp -s "${link%.csv}_out.csv" "$scratch/rates-1.csv" || rates_file=differs
        kiravo_once kiravo-pipe "$tool" PIPE "$file" "$pipe_link" 1 "${extra[@]}"
        cmp -s "${pipe_link%.csv}_out.csv" "$scratch/rates-1.csv" || rates_pipe=differs

        if [[ -n $duckdb_ready ]]; then
            for threads in 1 "$cores"; do
                peer_once "duckdb-$threads" node "$repo/bench/duckdb_peer.mjs" "$file" --form "$form" --threads "$threads"
            done
            # Its window runs on one thread; its reader alone on every core, for comparison.
            peer_once duckdb-read node "$repo/bench/duckdb_peer.mjs" "$file" --form "$form" --threads "$cores" --read-only
        fi
        if [[ -n $polars_ready ]]; then
            peer_once polars-1 env POLARS_MAX_THREADS=1 node "$repo/bench/polars_peer.mjs" "$file" --form "$form"
            peer_once "polars-$cores" env POLARS_MAX_THREADS="$cores" node "$repo/bench/polars_peer.mjs" "$file" --form "$form"
        fi
        if [[ -n $pandas_ready && $round == 1 ]]; then
            warmup=0 peer_once pandas /usr/bin/python3 "$repo/bench/pandas_peer.py" "$file" --form "$form"
        fi
    done

    wc_row=$(row "$form" "$mb" "wc -l" "$(field seconds <"$scratch/wc.runs" | min_of)" "– ($lines lines)" – – –)
    peer_rows= duckdb_seconds_1=– duckdb_seconds_all=–
    if [[ -n $duckdb_ready ]]; then
        for threads in 1 "$cores"; do
            summary_of "duckdb-$threads"
            peer_rows+=$(row "$form" "$mb" "DuckDB, $threads thread$([[ $threads == 1 ]] || echo s)" "$r_seconds" "$r_result" "$r_peak" – –)$'\n'
            [[ $threads == 1 ]] && duckdb_seconds_1=$r_seconds || duckdb_seconds_all=$r_seconds
        done
        summary_of duckdb-read
        peer_rows+=$(row "$form" "$mb" "DuckDB, $cores threads, read alone" "$r_seconds" "$r_result" "$r_peak" – –)$'\n'
    fi
    polars_seconds_1=– polars_seconds_all=–
    if [[ -n $polars_ready ]]; then
        for threads in 1 "$cores"; do
            summary_of "polars-$threads"
            peer_rows+=$(row "$form" "$mb" "Polars, $threads thread$([[ $threads == 1 ]] || echo s)" "$r_seconds" "$r_result" "$r_peak" – –)$'\n'
            [[ $threads == 1 ]] && polars_seconds_1=$r_seconds || polars_seconds_all=$r_seconds
        done
    fi
    if [[ -n $pandas_ready ]]; then
        summary_of pandas
        peer_rows+=$(row "$form" "$mb" "pandas" "$r_seconds" "$r_result" "$r_peak" – –)$'\n'
    fi
    times_faster() {  # peer_seconds kiravo_seconds
        [[ $1 == – || $2 == – ]] && { echo –; return; }
        awk -v p="$1" -v k="$2" 'BEGIN { printf "%.1f ×", (k > 0 ? p / k : 0) }'
    }
    summary_of kiravo-1
    one_thread_failed=$([[ $r_result == error* ]] && echo 1 || :)
    kiravo_rows=$(row "$form" "$mb" "Kiravo$via, 1 thread" "$r_seconds" "$r_result" "$r_peak" "$(stat -c %s "$scratch/rates-1.csv") bytes" "$(times_faster "$duckdb_seconds_1" "$r_seconds")" "$(times_faster "$polars_seconds_1" "$r_seconds")")$'\n'
    same_rates() {  # what the rounds found
        if [[ $r_result == error* || -n $one_thread_failed ]]; then echo –; else echo "$1"; fi
    }
    summary_of kiravo-all
    kiravo_rows+=$(row "$form" "$mb" "Kiravo$via, $cores threads" "$r_seconds" "$r_result" "$r_peak" "$(same_rates "$rates_file")" "$(times_faster "$duckdb_seconds_all" "$r_seconds")" "$(times_faster "$polars_seconds_all" "$r_seconds")")$'\n'
    summary_of kiravo-pipe
    kiravo_rows+=$(row "$form" "$mb" "Kiravo$via, pipe" "$r_seconds" "$r_result" "$r_peak" "$(same_rates "$rates_pipe")" "$(times_faster "$duckdb_seconds_1" "$r_seconds")" "$(times_faster "$polars_seconds_1" "$r_seconds")")$'\n'
    printf '%s\n%s%s' "$wc_row" "$kiravo_rows" "$peer_rows"
done

if [[ ${KIRAVO_COMPARE_EXTRAS:-} == 1 ]]; then
    echo
    if command -v taskset >/dev/null && [[ $cores -gt 2 ]]; then
        for threads in 1 2; do
            seconds=$(taskset -c 0,1 "$bench" --rate-file --threads "$threads" --repeat "$repeat" \
                "$scratch/${forms[0]}.csv" | field seconds | min_of)
            echo "${forms[0]} on two cores, --threads $threads: best of $repeat seconds=$seconds"
        done
    fi
    chart_bench=$(dirname "$bench")/kiravo-chart-bench
    [[ -x $chart_bench ]] && QT_QPA_PLATFORM=offscreen "$chart_bench" 2>/dev/null
fi

# The binary captures' rows (bench/compare_binary.sh), for as many samples as records here.
if [[ -n ${records:-} && ${KIRAVO_COMPARE_BINARY:-1} == 1 ]]; then
    echo
    "$repo/bench/compare_binary.sh" "$records"
fi
