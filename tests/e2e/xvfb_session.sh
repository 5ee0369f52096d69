# Sourced by the e2e scripts: a display of their own and the waits for a window.
# The script sets `work` (a scratch folder) first and kills $xvfb_pid when it ends.

# Starts Xvfb on a free display with one screen of $1 (WIDTHxHEIGHTxDEPTH); exports DISPLAY.
start_xvfb() {
    exec 3<> "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display")"
}

step() { echo "e2e: $*"; }

# Waits for a visible window whose whole title is $1, other than window $2, for $3 tenths of a
# second (10 s unless given); prints its id.
wait_window() {
    for _ in $(seq "${3:-100}"); do  # tenths of a second
        local id
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -v "^${2:-none}\$" |
            tail -n1) || true
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits for any visible window other than $1 (a dialog, a menu); prints its id.
wait_other_window() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --onlyvisible --name . 2>/dev/null | grep -v "^$1\$" | tail -n1) || true
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
