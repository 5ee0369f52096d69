#!/usr/bin/env bash
# Remakes docs/screenshot.png: the real Kiravo under Xvfb and openbox after a run on an example
# capture, with a transition clicked (shown in the signal view) and the two cursors placed.
# usage: docs/make_screenshot.sh [KIRAVO_BINARY]   (default build/app/kiravo)
set -euo pipefail
cd "$(dirname "$0")/.."
kiravo=${1:-build/app/kiravo}
[[ -x $kiravo ]] || ./test.sh

work=$(mktemp -d)
chmod 700 "$work"
cleanup() { kill "${app:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --config-file "$PWD/tests/e2e/openbox_rc.xml" >/dev/null 2>&1 &
wm=$!
sleep 0.5
HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work "$kiravo" examples/engine_run_up.csv \
    >/dev/null 2>&1 &
app=$!
main=
for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --name '^engine_run_up.csv$' 2>/dev/null | head -n1) || true
    [[ -n $main ]] && break
    sleep 0.1
done
sleep 0.5
xdotool key Return  # the Done box
sleep 0.3
xdotool windowsize --sync "$main" 900 640
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
# On the chart: click a point near the middle (shown in the signal view): clicks down the
# chart until one lands on the line; a click beside it does nothing. Then cursors A and B.
for dy in $(seq 150 4 300); do
    xdotool mousemove $((X + 450)) $((Y + dy)) click 1
    sleep 0.05
done
xdotool mousemove $((X + 450)) $((Y + 200)); sleep 0.2
xdotool key a; sleep 0.2
xdotool mousemove $((X + 700)) $((Y + 150)); sleep 0.2; xdotool key b; sleep 0.2
xdotool mousemove $((X + 600)) $((Y + 300)); sleep 0.5
import -window "$main" docs/screenshot.png
echo "docs/screenshot.png: $(identify -format '%wx%h' docs/screenshot.png)"
