#!/usr/bin/env bash
# Runs the real Kiravo in a real X window under Xvfb, as a user would: ticks "Generate
# *_out.csv", opens an example through Alt+F and the file dialog, reads the closing message,
# and checks the title, the message and the rate file.
# usage: run_under_xvfb.sh KIRAVO_BINARY EXAMPLE.csv [--screenshot OUT.png]
set -euo pipefail

kiravo=$1
example=$2
screenshot=
[[ ${3:-} == --screenshot ]] && screenshot=$4

for tool in Xvfb xdotool xclip import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A folder with a space in its name, as users' folders often have.
mkdir -p "$work/my captures"
capture="$work/my captures/$(basename "$example")"
cp "$example" "$capture"
rate_file="${capture%.csv}_out.csv"

source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1024x768x24

fail() { echo "e2e FAILED: $*" >&2; exit 1; }

XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$kiravo" >"$work/kiravo.log" 2>&1 &
app_pid=$!
main=$(wait_window Kiravo) || fail "the window did not appear ($(cat "$work/kiravo.log"))"
step "window $main is up"
xdotool windowfocus --sync "$main"

# Focus starts on "Rising"; five Tabs reach the check box.
xdotool key --delay 50 Tab Tab Tab Tab Tab space
# Alt+F gives the file dialog at once.
xdotool key alt+f
dialog=$(wait_other_window "$main") || fail "Alt+F showed no file dialog"
step "file dialog \"$(xdotool getwindowname "$dialog")\" is up"
xdotool windowfocus --sync "$dialog"
# A loaded machine (the sanitizer build beside the fuzz runs) can take a second before the
# dialog's name field takes keys; typed earlier, they are lost.
sleep 1
xdotool type --delay 5 "$capture"
xdotool key Return

# Keys can still be lost on a loaded machine: while the dialog stays up without a closing
# message, the name is typed again (over whatever the field took), twice at most.
box=
for attempt in 1 2 3; do
    box=$(wait_window Kiravo "$main") && break
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$dialog" || break
    [[ $attempt -lt 3 ]] || break
    step "the file dialog is still up: typing the name again"
    # A part of the name may have come through, and the dialog said it found no such file.
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [[ $window == "$main" || $window == "$dialog" ]] && continue
        xdotool windowfocus --sync "$window" && xdotool key Return
    done
    xdotool windowfocus --sync "$dialog"
    sleep 1
    xdotool key ctrl+a
    xdotool type --delay 5 "$capture"
    xdotool key Return
done
[[ -n $box ]] ||
    fail "no closing message; the window's title is \"$(xdotool getwindowname "$main")\""
xdotool windowfocus --sync "$box"
sleep 0.2
xdotool key ctrl+c
sleep 0.3
message=$(xclip -o -selection clipboard 2>/dev/null || true)
step "message box says: $(echo "$message" | grep -v -- '---' | tr '\n' ' ')"
grep -q '^Done, 156 transition extracted$' <<<"$message" || fail "unexpected message: $message"
xdotool key Return
sleep 0.3

title=$(xdotool getwindowname "$main")
[[ $title == "$(basename "$capture")" ]] || fail "title is \"$title\""
[[ -f $rate_file ]] || fail "no rate file at $rate_file"
lines=$(grep -c $'\r$' "$rate_file")
[[ $lines -eq 155 ]] || fail "rate file has $lines lines, expected 155"
step "title \"$title\", rate file with $lines lines"

if [[ -n $screenshot ]]; then
    import -window "$main" "$screenshot"
    step "screenshot saved to $screenshot"
fi
echo "e2e: 1 passed, 0 failed"
