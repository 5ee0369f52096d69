#!/usr/bin/env bash
# The real Kiravo under Xvfb and openbox while a run reads: a capture fed slowly through a FIFO,
# a 1 GB file of one line without a line end and a capture of some gigabytes. While the run
# reads, the window paints (two screenshots differ), a menu opens within 200 ms and Cancel (Esc)
# ends the run; then files that fail, each after a good run, and what the window says of them.
# KIRAVO_E2E_MENU_MS sets that bound (the sanitizer build's window code runs two to three times
# slower, beside the fuzzers: it checks memory there, and the optimised build checks the 200 ms).
# usage: run_while_reading_under_xvfb.sh KIRAVO KIRAVO_GENCAPTURE KIRAVO_CLI EXAMPLES_DIR
#        [--shots DIR] [--records N]   (N: records of the large capture, 150 million by default)
set -uo pipefail

kiravo=$1
gencapture=$2
cli=$3
examples=$4
shift 4
shots=
records=150000000
while [[ $# -gt 0 ]]; do
    case $1 in
        --shots) shots=$2; shift 2 ;;
        --records) records=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

for tool in Xvfb openbox xdotool xclip import compare; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"
app_pid=
writer_pid=
cleanup() {
    [[ -n $writer_pid ]] && kill "$writer_pid" 2>/dev/null
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
    [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1280x1024x24
openbox --config-file "$(cd "$(dirname "$0")" && pwd)/openbox_rc.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 0.5

passed=0
failed=0
scenario_failed=
check() {
    if ! eval "$1"; then
        echo "e2e:   FAILED: $2" >&2
        scenario_failed=yes
    fi
}
end_scenario() {
    stop_kiravo
    if [[ -z $scenario_failed ]]; then
        passed=$((passed + 1)); step "$1: passed"
    else
        failed=$((failed + 1)); step "$1: FAILED"
    fi
    scenario_failed=
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
box_text() {
    [[ -n $1 ]] || return 0
    # xclip stays to serve the selection: not with this substitution's output.
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    xdotool windowactivate --sync "$1" 2>/dev/null; xdotool windowfocus --sync "$1" 2>/dev/null
    sleep 0.2
    xdotool key ctrl+c
    sleep 0.3
    clipboard
}
menu_ms=${KIRAVO_E2E_MENU_MS:-200}
start_kiravo() {
    local home=$1; shift
    mkdir -p "$home/config"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb \
        env ${KIRAVO_ENV:-} "$kiravo" "$@" >>"$home/kiravo.log" 2>&1 &
    app_pid=$!
    main=
    for _ in $(seq 200); do
        main=$(xdotool search --onlyvisible --pid "$app_pid" --class kiravo 2>/dev/null | head -n1) || true
        [[ -n $main ]] && break
        sleep 0.05
    done
    [[ -n $main ]] || { echo "e2e:   the window did not appear: $(cat "$home/kiravo.log")" >&2; return 1; }
    local id best=0
    for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        local size
        size=$(xdotool getwindowgeometry "$id" | awk '/Geometry/ {split($2, s, "x"); print s[1] * s[2]}')
        (( size > best )) && { best=$size; main=$id; }
    done
}
stop_kiravo() {
    [[ -z $app_pid ]] && return
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=
}
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }
# Milliseconds from Alt+C to the Capture menu on screen (9999: it did not open in 2 s); closes it.
menu_opens_in() {
    local before after start
    before=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | sort | tr '\n' ' ')
    xdotool windowactivate "$main" 2>/dev/null
    start=$(now_ms)
    xdotool key alt+c
    while (( $(now_ms) - start < 2000 )); do
        after=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | sort | tr '\n' ' ')
        if [[ $after != "$before" ]]; then
            echo $(( $(now_ms) - start ))
            # Esc closes the menu, and Esc again leaves the menu bar.
            xdotool key Escape; sleep 0.1; xdotool key Escape; sleep 0.1
            return
        fi
    done
    echo 9999
}
# Whether the window's picture changes within a second (it paints while the run reads).
window_paints() {
    import -window "$main" "$work/paint1.png" 2>/dev/null
    local k
    for k in 1 2 3 4 5; do
        sleep 0.2
        import -window "$main" "$work/paint2.png" 2>/dev/null
        local differ
        differ=$(compare -metric AE "$work/paint1.png" "$work/paint2.png" null: 2>&1 | cut -d' ' -f1)
        [[ $differ =~ ^[0-9]+$ ]] && (( differ > 0 )) && return 0
    done
    return 1
}
pulses() {  # pulses COUNT STEP FILE
    awk -v n="$1" -v step="$2" 'BEGIN {
        printf "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n"; r = 0
        for (p = 0; p < n; p++) for (k = 0; k < 8; k++) { printf "%.10g,%d\r\n", r * step, (k < 4 ? 0 : 5); r++ } }' >"$3"
}
mkdir -p "$work/data"
cp "$examples/engine_run_up.csv" "$work/data/engine_run_up.csv"

# --- A capture fed slowly through a FIFO: a run without end until Cancel.
home=$work/home-fifo
mkfifo "$work/data/slow.csv"
{
    printf 'a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n'
    r=0
    while :; do
        for k in 0 1 2 3 4 5 6 7; do printf '%s,%d\r\n' "$r" $(( k < 4 ? 0 : 5 )); r=$((r + 1)); done
        sleep 0.02
    done
} >"$work/data/slow.csv" 2>/dev/null &
writer_pid=$!
start_kiravo "$home" "$work/data/slow.csv"
sleep 0.4
shot fifo_reading
check 'window_paints' "the window did not paint while the FIFO was read"
ms=$(menu_opens_in)
step "FIFO: the Capture menu opened in $ms ms"
check '(( ms <= menu_ms ))' "the menu took $ms ms while the FIFO was read"
check '[[ $(xdotool getwindowname "$main") == slow.csv ]]' "title while reading"
# The mouse on the "Threshold:" caption, over no chart: Esc is the window's.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 30)) $((Y + 30)); sleep 0.2
start=$(now_ms)
xdotool key Escape
box=$(wait_window Kiravo "$main") || true
step "FIFO: Esc to the box in $(( $(now_ms) - start )) ms"
text=$(box_text "$box")
check '[[ $text == *Cancelled* ]]' "after Esc the box says \"$text\""
xdotool key Return; sleep 0.3
check '[[ $(xdotool getwindowname "$main") == slow.csv ]]' "title after Cancel"
kill "$writer_pid" 2>/dev/null; writer_pid=
shot fifo_cancelled
end_scenario "a FIFO read until Cancel"

# --- 1 GB in one line without a line end.
home=$work/home-oneline
head -c 1000000000 /dev/zero | tr '\0' '7' >"$work/data/one_line.csv"
start=$(now_ms)
start_kiravo "$home" "$work/data/one_line.csv"
step "1 GB line: the window was up in $(( $(now_ms) - start )) ms"
ms=$(menu_opens_in)
step "1 GB line: the Capture menu opened in $ms ms"
check '(( ms <= menu_ms ))' "the menu took $ms ms while the 1 GB line was read"
box=$(wait_window Kiravo "$main") || true
text=$(box_text "$box")
check '[[ $text == *"ends inside its header"* ]]' "the 1 GB line's box says \"$text\""
xdotool key Return; sleep 0.3
shot one_line
rm -f "$work/data/one_line.csv"
end_scenario "a 1 GB line"

# --- A capture of some gigabytes: the window answers while it reads, and agrees with the CLI.
home=$work/home-large
"$gencapture" "$records" "$work/data/large.csv" >/dev/null
size=$(stat -c %s "$work/data/large.csv")
expected=$("$cli" "$work/data/large.csv" 2>/dev/null | sed -n 's/.* records, \([0-9]*\) transitions.*/\1/p')
start=$(now_ms)
start_kiravo "$home" "$work/data/large.csv"
ms=$(menu_opens_in)
step "$((size / 1000000)) MB capture: the Capture menu opened in $ms ms"
check '(( ms <= menu_ms ))' "the menu took $ms ms while the large capture was read"
# A sanitized build reads gigabytes in tens of seconds, not in two or three.
box=$(wait_window Kiravo "$main" 1800) || true
step "$((size / 1000000)) MB capture: start to Done box in $(( $(now_ms) - start )) ms"
text=$(box_text "$box")
check '[[ $text == "Done, $expected transition extracted"* ]]' "the box says \"$text\", kiravo-cli $expected"
xdotool key Return; sleep 0.5
shot large
rm -f "$work/data/large.csv"
end_scenario "a capture of $((size / 1000000)) MB"

# --- Files that fail, each opened through the file dialog after a good run.
cp "$(dirname "$0")/../../app/icons/kiravo-48.png" "$work/data/picture.csv"
: >"$work/data/empty.csv"
printf 'a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n' >"$work/data/header_only.csv"
for bad in empty.csv picture.csv header_only.csv; do
    home=$work/home-fail-$bad
    start_kiravo "$home" "$work/data/engine_run_up.csv"
    box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
    sleep 0.3
    xdotool windowactivate --sync "$main"; xdotool windowfocus --sync "$main"
    xdotool key ctrl+o
    dialog=$(wait_other_window "$main") || { check false "Ctrl+O showed no dialog"; end_scenario "$bad"; continue; }
    xdotool windowactivate --sync "$dialog" 2>/dev/null; sleep 0.4
    xdotool key ctrl+a; xdotool type --delay 5 "$work/data/$bad"; xdotool key Return
    box=$(wait_window Kiravo "$main") || true
    title=$(xdotool getwindowname "$main")
    text=$(box_text "$box")
    step "$bad: title \"$title\", box \"$(echo "$text" | head -c 160)\""
    check '[[ -n $text ]]' "$bad: nothing said"
    check '[[ $title == "$bad" ]]' "$bad: the title is \"$title\""
    shot "failed_$bad"
    xdotool key Return; sleep 0.3
    shot "failed_${bad}_after"
    end_scenario "a failed run on $bad"
done

# --- A recent file that has gone: it fails, says so and leaves the list.
home=$work/home-gone
cp "$work/data/engine_run_up.csv" "$work/data/gone.csv"
start_kiravo "$home" "$work/data/gone.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
rm "$work/data/gone.csv"
xdotool windowactivate --sync "$main"; xdotool windowfocus --sync "$main"
xdotool key alt+c; sleep 0.4; xdotool key r; sleep 0.4; xdotool key 1
box=$(wait_window Kiravo "$main") || true
text=$(box_text "$box")
step "gone.csv from the recent list: \"$(echo "$text" | head -c 160)\""
check '[[ $text == *"does not exist"* || $text == *"No such file"* ]]' "the gone file's box says \"$text\""
xdotool key Return; sleep 0.3
xdotool key alt+c; sleep 0.4; xdotool key r; sleep 0.4
shot gone_recent_menu
xdotool key Escape; sleep 0.1; xdotool key Escape; sleep 0.1; xdotool key Escape; sleep 0.2
xdotool key ctrl+q  # so the settings are written
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
check '[[ -s $home/config/kiravo/kiravo.ini ]]' "no settings written at Ctrl+Q"
check '! grep -q gone.csv "$home/config/kiravo/kiravo.ini" 2>/dev/null' "gone.csv is still listed"
end_scenario "a recent file that has gone"

# --- Screenshots of a run at 100 % and 200 %, the whole run and zoomed in.
if [[ -n $shots ]]; then
    pulses 400 0.001 "$work/data/pulses.csv"
    for scale in 1 2; do
        home=$work/home-shots-$scale
        KIRAVO_ENV="QT_SCALE_FACTOR=$scale" start_kiravo "$home" "$work/data/engine_run_up.csv"
        box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
        sleep 0.6
        shot "scale${scale}_whole"
        read -r x y w h < <(xdotool getwindowgeometry "$main" | awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]}
            /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}')
        xdotool mousemove $((x + w / 2)) $((y + h * 3 / 4))
        for _ in $(seq 12); do xdotool click 4; sleep 0.05; done
        sleep 0.6
        shot "scale${scale}_zoomed"
        stop_kiravo
    done
fi

echo "e2e: $passed passed, $failed failed"
(( failed == 0 ))
