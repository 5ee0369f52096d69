#!/usr/bin/env bash
# Drives the real Kiravo under Xvfb and a window manager (openbox), as a user would, with keys,
# the mouse and the clipboard, and reads what the window shows: each scenario starts the
# program with its own HOME and settings.
# usage: window_features_under_xvfb.sh KIRAVO_BINARY EXAMPLES_DIR [--shots DIR]
set -uo pipefail

kiravo=$1
examples=$2
shots=
[[ ${3:-} == --shots ]] && shots=$4

for tool in Xvfb openbox xdotool xclip import identify xmllint; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"  # it is also the XDG_RUNTIME_DIR
app_pid=
cleanup() {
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
# A scenario's checks: each `check CONDITION-TEXT` after a test command.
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

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
clear_clipboard() { printf '' | xclip -selection clipboard; }
# The text of message box $1, through its Ctrl+C.
box_text() {
    [[ -n $1 ]] || return 0
    clear_clipboard
    xdotool windowactivate --sync "$1" 2>/dev/null; xdotool windowfocus --sync "$1" 2>/dev/null
    sleep 0.2
    xdotool key ctrl+c
    sleep 0.3
    clipboard
}

# Starts kiravo with HOME $1 and arguments after it; sets $main to the window once it is up.
start_kiravo() {
    local home=$1; shift
    mkdir -p "$home/config"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb \
        env ${KIRAVO_ENV:-} "$kiravo" "$@" >>"$home/kiravo.log" 2>&1 &
    app_pid=$!
    main=
    for _ in $(seq 100); do
        main=$(xdotool search --onlyvisible --pid "$app_pid" --class kiravo 2>/dev/null | head -n1) || true
        [[ -n $main ]] && break
        sleep 0.1
    done
    [[ -n $main ]] || { echo "e2e:   the window did not appear: $(cat "$home/kiravo.log")" >&2; return 1; }
    # The main window is the one with the menu bar: the largest of the program's windows.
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
quit_kiravo() {  # as a user does: Ctrl+Q, so the settings are written
    xdotool windowactivate --sync "$main" 2>/dev/null; xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key ctrl+q
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && { echo "e2e:   Ctrl+Q did not quit" >&2; scenario_failed=yes; }
    app_pid=
}
geometry() {  # "X Y W H" of window $1
    xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]}
        /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'
}
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }

# Captures of pulses: eight records a pulse, `step` apart, so a rate of 30 / (8 * step).
pulses() {  # pulses COUNT STEP FILE
    awk -v n="$1" -v step="$2" 'BEGIN {
        printf "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n"; r = 0
        for (p = 0; p < n; p++) for (k = 0; k < 8; k++) { printf "%.10g,%d\r\n", r * step, (k < 4 ? 0 : 5); r++ } }' >"$3"
}
mkdir -p "$work/data"
cp "$examples/engine_run_up.csv" "$work/data/engine_run_up.csv"
pulses 201 0.01 "$work/data/steady.csv"   # 201 transitions at 375

# --- kiravo FILE opens the window and runs the file, ending with the Done box.
home=$work/home-file
start_kiravo "$home" "$work/data/engine_run_up.csv"
box=$(wait_window Kiravo "$main") || true
check '[[ -n $box ]]' "no Done box after kiravo FILE"
text=$(box_text "$box")
check '[[ $text == *"Done, 156 transition extracted"* ]]' "the box says \"$text\""
xdotool key Return; sleep 0.3
title=$(xdotool getwindowname "$main")
check '[[ $title == engine_run_up.csv ]]' "title is \"$title\""
grep -q '%f' "$(dirname "$0")/../../app/icons/kiravo.desktop" || check false "the desktop entry has no %f"
end_scenario "kiravo FILE"

# --- Recent files across two starts with their own HOME.
home=$work/home-recent
start_kiravo "$home" "$work/data/steady.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
quit_kiravo
check '[[ -s $home/config/kiravo/kiravo.ini ]]' "no settings file after Ctrl+Q"
start_kiravo "$home"
check '[[ $(xdotool getwindowname "$main") == Kiravo ]]' "the second start ran something by itself"
xdotool windowactivate --sync "$main"; xdotool windowfocus --sync "$main"
xdotool key alt+c; sleep 0.4; xdotool key r; sleep 0.4; xdotool key 1
box=$(wait_window Kiravo "$main") || true
check '[[ -n $box ]]' "the recent file did not run"
text=$(box_text "$box")
check '[[ $text == *"Done, 201 transition extracted"* ]]' "the recent file's box says \"$text\""
xdotool key Return; sleep 0.3
check '[[ $(xdotool getwindowname "$main") == steady.csv ]]' "title after the recent file"
end_scenario "recent files across two starts"

# --- A damaged settings file: the defaults, said once.
home=$work/home-damaged
mkdir -p "$home/config/kiravo"
head -c 300 /dev/urandom >"$home/config/kiravo/kiravo.ini"
printf '\0' >>"$home/config/kiravo/kiravo.ini"
start_kiravo "$home"
box=$(wait_window Kiravo "$main") || true
check '[[ -n $box ]]' "no word about the damaged settings"
text=$(box_text "$box")
check '[[ $text == *"could not be used"* && $text == *kiravo.ini* ]]' "the box says \"$text\""
xdotool key Return; sleep 0.3
quit_kiravo
start_kiravo "$home"
sleep 1.5
others=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vc "^$main\$")
check '[[ $others -eq 0 ]]' "the second start spoke of the settings again"
end_scenario "damaged settings"

# --- Resize and maximize: the window follows, the chart takes the room.
home=$work/home-resize
start_kiravo "$home" "$work/data/engine_run_up.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
read -r _ _ w0 h0 < <(geometry "$main")
check '(( w0 >= 530 && w0 <= 560 ))' "opens $w0 wide, not the 537 of the client area"
shot default
xdotool windowsize --sync "$main" 1000 800; sleep 0.5
read -r _ _ w1 h1 < <(geometry "$main")
check '(( w1 == 1000 && h1 == 800 ))' "resized to ${w1}x${h1}, not 1000x800"
shot resized
# Maximize, through the window manager (its key in openbox_rc.xml).
xdotool windowactivate --sync "$main"; xdotool key super+Up; sleep 0.8
read -r _ _ w2 h2 < <(geometry "$main")
check '(( w2 >= 1270 && h2 >= 900 ))' "maximized to ${w2}x${h2}"
shot maximized
# The chart took the room: an export at the chart's own size is now about as wide as the screen.
xdotool key ctrl+s
dialog=$(wait_other_window "$main") && {
    xdotool windowactivate --sync "$dialog" 2>/dev/null; sleep 0.4
    xdotool key ctrl+a; xdotool type --delay 5 "$work/maximized.svg"; xdotool key Return
    for _ in $(seq 30); do [[ -s $work/maximized.svg ]] && break; sleep 0.1; done
}
chart_width=$(grep -o 'viewBox="0 0 [0-9]*' "$work/maximized.svg" 2>/dev/null | head -n1 | awk '{print $3}')
check '[[ -n $chart_width ]] && (( chart_width >= 1200 ))' "the chart is "$chart_width" wide when maximized"
end_scenario "resize and maximize"

# --- At a scale of 2 the window fits the screen.
home=$work/home-scale
KIRAVO_ENV="QT_SCALE_FACTOR=2" start_kiravo "$home" "$work/data/engine_run_up.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.5
read -r x y w h < <(geometry "$main")
check '(( x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 1024 && w >= 1000 ))' "at scale 2: $w x $h at $x,$y"
shot scale2
end_scenario "scale factor 2"

# --- Hover values and cursor Δt on a capture of one steady rate.
home=$work/home-measure
start_kiravo "$home" "$work/data/steady.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
xdotool windowsize --sync "$main" 900 700; sleep 0.5
read -r x y w h < <(geometry "$main")
# The steady rate lies across the middle of the chart's plot; find it from above.
found=
for dy in $(seq 150 3 330); do
    clear_clipboard
    xdotool mousemove $((x + w / 2)) $((y + dy)); sleep 0.1
    xdotool click 3; sleep 0.3
    xdotool key v; sleep 0.2
    xdotool key Escape 2>/dev/null
    value=$(clipboard)
    if [[ $value == Transition* ]]; then found=$dy; break; fi
done
check '[[ -n $found ]]' "no hover value anywhere down the middle of the chart"
check '[[ $value =~ ^Transition\ [0-9]+,\ time\ [0-9.e-]+,\ rate\ 375$ ]]' "hover value \"$value\""
step "hover at +$found: $value"
if [[ -n $found ]]; then
    xdotool mousemove $((x + w / 4)) $((y + found)); sleep 0.2; xdotool click 1; sleep 0.2
    xdotool key a; sleep 0.2
    xdotool mousemove $((x + 3 * w / 4)) $((y + found)); sleep 0.2
    xdotool key b; sleep 0.2
    shot cursors
    clear_clipboard
    xdotool click 3; sleep 0.3; xdotool key u; sleep 0.3
    readout=$(clipboard | tr '\n' ' ')
    step "cursors: $readout"
    # Transitions 0.08 apart: Δt is a whole number of 0.08, and 1/Δt its inverse; Δrate 0.
    check 'awk -v r="$readout" "BEGIN { if (!match(r, /Δt = [0-9.e-]+/)) exit 1;
        dt = substr(r, RSTART + 5, RLENGTH - 5) + 0; k = dt / 0.08;
        if (dt <= 0 || (k - int(k + 0.5)) ^ 2 > 1e-12) exit 1 }"' "Δt in \"$readout\""
    check '[[ $readout == *"Δrate = 0"* ]]' "Δrate in \"$readout\""
fi
end_scenario "hover values and cursor Δt"

# --- Exports that parse: PNG at a chosen size, SVG and PDF, by the name typed.
home=$work/home-export
mkdir -p "$work/out"
start_kiravo "$home" "$work/data/engine_run_up.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
for name in chart.svg chart.pdf chart.png; do
    xdotool windowactivate --sync "$main"; xdotool windowfocus --sync "$main"
    xdotool key ctrl+s
    dialog=$(wait_other_window "$main") || { check false "Ctrl+S showed no dialog"; continue; }
    xdotool windowactivate --sync "$dialog" 2>/dev/null; sleep 0.4
    xdotool key ctrl+a; xdotool type --delay 5 "$work/out/$name"; xdotool key Return
    if [[ $name == *.png ]]; then
        sleep 0.6
        size_dialog=$(wait_window "PNG size") || { check false "no PNG size dialog"; continue; }
        xdotool windowactivate --sync "$size_dialog"
        xdotool key alt+w ctrl+a; xdotool type 640; xdotool key alt+h ctrl+a; xdotool type 400
        xdotool key alt+s ctrl+a; xdotool type 2; xdotool key Return
    fi
    for _ in $(seq 30); do [[ -s $work/out/$name ]] && break; sleep 0.1; done
done
check 'xmllint --noout "$work/out/chart.svg" 2>/dev/null' "the SVG does not parse"
check '[[ $(head -c 5 "$work/out/chart.pdf" 2>/dev/null) == %PDF- ]] && tail -c 20 "$work/out/chart.pdf" | grep -q "%%EOF"' "the PDF is not a PDF"
png_size=$(identify -format '%wx%h' "$work/out/chart.png" 2>/dev/null)
check '[[ $png_size == 1280x800 ]]' "the PNG is \"$png_size\", not 640x400 at scale 2"
check '[[ ! -e $work/out/chart.svg.png ]]' "x.svg wrote x.svg.png"
end_scenario "exports that parse"

# --- A binary file chosen by mistake: the Done box, and a warning beside it.
home=$work/home-binary
cp "$(dirname "$0")/../../app/icons/kiravo-48.png" "$work/data/picture.png"
start_kiravo "$home" "$work/data/picture.png"
box=$(wait_window Kiravo "$main") || true
text=$(box_text "$box")
step "first box: $text"
xdotool key Return; sleep 0.5
box=$(wait_window Kiravo "$main") || true
warning=$(box_text "$box")
step "second box: $warning"
check '[[ $text == "Done, 0 transition extracted"* || $text == *picture.png* ]]' "first box \"$text\""
check '[[ $warning == *"does not look like a capture"* ]]' "no warning that it is not a capture: \"$warning\""
xdotool key Return
end_scenario "a binary file's warning"

# --- Statistics against a plain computation from the rate file's raw rates (30 times each).
home=$work/home-statistics
mkdir -p "$home/config/kiravo"
printf 'version=1\nrate_file=true\n' >"$home/config/kiravo/kiravo.ini"
start_kiravo "$home" "$work/data/engine_run_up.csv"
box=$(wait_window Kiravo "$main") && { xdotool windowactivate --sync "$box"; xdotool key Return; }
sleep 0.3
# F7 goes to the statistics; Ctrl+C there copies them.
xdotool windowactivate --sync "$main"; xdotool key F7; sleep 0.4
shot statistics_tab
clear_clipboard
xdotool key ctrl+c; sleep 0.3
figures=$(clipboard)
step "statistics: $(echo "$figures" | sed -n 2p)"
reference=$(awk -F, '{ r = 30 * $3; n++; s += r; q += r * r; v[n] = r; if (n == 1 || r < lo) lo = r; if (n == 1 || r > hi) hi = r }
    END { m = s / n; printf "%d %.10g %.10g %.10g %.10g\n", n, lo, hi, m, sqrt((q - n * m * m) / (n - 1)) }' \
    "$work/data/engine_run_up_out.csv")
median=$(awk -F, '{ printf "%.17g\n", 30 * $3 }' "$work/data/engine_run_up_out.csv" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
reference="$reference $median"
step "reference (count min max mean stdev median): $reference"
check 'echo "$figures" | awk -F"\t" -v ref="$reference" "NR == 2 { split(ref, e, \" \");
    if (\$2 != e[1]) exit 1
    for (i = 2; i <= 4; i++) { d = \$(i + 1) - e[i]; if (d < 0) d = -d; if (d > 1e-6 * e[i]) exit 1 }
    d = \$7 - e[5]; if (d < 0) d = -d; if (d > 1e-5 * e[5]) exit 1
    d = \$6 - e[6]; if (d < 0) d = -d; if (d > 1e-6 * e[6]) exit 1; found = 1 }
    END { exit !found }"' "statistics \"$figures\" against \"$reference\""
end_scenario "statistics against a plain computation"

# --- Another layout: the import dialog shows it, Run reads it.
home=$work/home-import
cp "$examples/semicolon_decimal_comma.csv" "$work/data/semicolons.csv"
start_kiravo "$home" "$work/data/semicolons.csv"
dialog=$(wait_window "Import semicolons.csv") || true
check '[[ -n $dialog ]]' "no import dialog for a semicolon file"
shot import
if [[ -n $dialog ]]; then
    xdotool windowactivate --sync "$dialog"; sleep 0.2; xdotool key Return
fi
box=$(wait_window Kiravo "$main") || true
text=$(box_text "$box")
check '[[ $text == *"Done, 78 transition extracted"* ]]' "after the import the box says \"$text\""
xdotool key Return; sleep 0.3
quit_kiravo
check 'grep -q "separator=59" "$home/config/kiravo/kiravo.ini"' "the import layout was not kept"
end_scenario "the import dialog on a semicolon file with decimal commas"

# --- Binary captures at 100 % and 200 %: the import dialog shows the header, Run reads the
# channel, and the signal view zooms in and out on it (the wheel over it, then a double click).
cp "$examples/engine_run_up.wav" "$examples/engine_run_up.trc" "$work/data/"
for scale in 1 2; do
    for form in wav trc; do
        home=$work/home-binary-$form-$scale
        mkdir -p "$home/config/kiravo"
        # The sound file holds the signal in units of full scale: its thresholds are a tenth.
        [[ $form == wav ]] &&
            printf 'version=1\nupper_threshold=0.4\nlower_threshold=0.1\n' >"$home/config/kiravo/kiravo.ini"
        KIRAVO_ENV="QT_SCALE_FACTOR=$scale" start_kiravo "$home" "$work/data/engine_run_up.$form"
        name=binary-$form-$((scale * 100))
        # The dialog may show before the window itself: it is looked for among them all.
        dialog=$(wait_window "Import engine_run_up.$form" none 150) || true
        check '[[ -n $dialog ]]' "no import dialog for the $form file"
        sleep 0.3
        shot "$name-dialog"
        if [[ -n $dialog ]]; then
            read -r x y w h < <(geometry "$dialog")
            check '(( x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 1024 ))' \
                "$name: the import dialog is $w x $h at $x,$y, past the screen"
            xdotool windowactivate --sync "$dialog"; sleep 0.2; xdotool key Return
        fi
        main=$(wait_window "engine_run_up.$form" none 150) || true
        box=$(wait_window Kiravo "$main") || true
        text=$(box_text "$box")
        check '[[ $text == *"Done, 156 transition extracted"* ]]' "$name: the box says \"$text\""
        [[ -n $box ]] && { xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return; }
        for _ in $(seq 30); do xdotool getwindowname "$box" >/dev/null 2>&1 || break; sleep 0.1; done
        xdotool windowactivate --sync "$main"; sleep 0.3
        shot "$name"
        read -r x y w h < <(geometry "$main")
        # The signal view lies in the lower part of the window, across its width.
        xdotool mousemove $((x + w / 2)) $((y + h * 78 / 100)); sleep 0.2
        for _ in 1 2 3 4 5 6; do xdotool click 4; sleep 0.1; done
        sleep 0.5
        shot "$name-zoomed"
        xdotool click --repeat 2 --delay 80 1; sleep 0.5
        shot "$name-whole"
        end_scenario "$name: header, run and zoom"
    done
done

echo "e2e: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
