# Sourced by the scripts that show windows on a virtual display.
# start_display SIZE: an X display of our own, SIZE as Xvfb takes it
# (1024x768x24); Xvfb picks a free number and writes it to the pipe. Needs
# $work, a folder of the script's own; sets $xvfb and adds it to $pids.
start_display() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    pids="$xvfb $pids"
    while [ ! -s "$work/display" ]; do
        kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
        sleep 0.05
    done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}
