#!/bin/sh
# Photographs the desktop program's windows under a virtual X display, on the
# simulated reader: the main window started on a port that is not there,
# with its port list open, then on the reader: at start, after a Send with
# the reply read out, with a request typed through the key filter and one
# recalled with Up, the focus on each control, a long reply, the log window,
# the About window over the main one; a short reply explained and a wait in
# progress, each on another reader chosen in the port row, and a wait
# cancelled; a repeat run with its chart on a reader whose replies vary, and
# one paused while its reader is pulled, and the log that marks them; the TLS
# files; the recent and saved requests, one being edited; and the window and the
# Requests window on screens too small for them.
# Usage: screenshots.sh BIN_DIR OUT_DIR
set -eu
bin=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d /tmp/q7265-shots.XXXXXX)
. "$(dirname "$0")/simulator.sh"
. "$(dirname "$0")/xdisplay.sh"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# The program's settings (request history, port) go to a place of our own,
# so that the user's are neither read nor changed.
XDG_CONFIG_HOME="$work/config"
export XDG_CONFIG_HOME

# start_demo PORT: the window on PORT; sets $demo and $main.
start_demo() {
    "$bin/q7265-demo" --port "$1" 2>>"$work/demo.log" &
    demo=$!
    pids="$demo $pids"
    main=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Utility" | head -n 1)
    [ -n "$main" ] || { cat "$work/demo.log" >&2; exit 1; }
    settle
}

stop_demo() {
    kill "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
}

# The client area is at 106,126 on the screen; controls are placed from it.
click() { xdotool mousemove $((106 + $1)) $((126 + $2)) click 1; }
settle() { sleep 0.5; }
shot() {
    [ -n "$1" ] || { echo "$0: no window for $2" >&2; cat "$work/demo.log" >&2; exit 1; }
    import -window "$1" "$out/$2.png"
    echo "screenshots: $out/$2.png"
}
send() { click 240 472; sleep 1.5; }   # Send (the frame is at 16,96)

start_display 1024x768x24
start_simulator "$bin" "$work/reader"
pids="$sim $pids"
start_simulator "$bin" "$work/short" --truncate 6
pids="$sim $pids"
start_simulator "$bin" "$work/silent" --silent
pids="$sim $pids"
start_simulator "$bin" "$work/mix" --mix
pids="$sim $pids"
# A few saved requests, as the bench keeps them.
mkdir -p "$XDG_CONFIG_HOME/Q7265/Q7265 Demo"
cat >"$XDG_CONFIG_HOME/Q7265/Q7265 Demo/saved-requests.txt" <<'SAVED'
# name: Read the token
note a token must lie on the reader
0800030140
expect 01 09 00 03 01 40 00 XX XX

# name: Wrong device id
0800040140
expect status 0E

pause 250

# name: Long read
0A00030140AABB
SAVED

# A port that is not there: the window opens all the same, and says why.
start_demo /dev/ttyUSB9
shot "$main" main-port-failed
click 224 517          # the port list's arrow
settle
shot root main-port-list
xdotool key Escape
# choose_port NAME: typed into the port row, taken with Enter.
choose_port() {
    click 120 517
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
    settle
}
choose_port "$work/reader"
click 228 148          # back to the request field
settle
shot "$main" main-start

send
shot "$main" main-after-send

click 228 148          # the request field
xdotool key --delay 40 BackSpace BackSpace a 1 g minus b space 2 period
settle
shot "$main" main-typed

# Two more requests sent, then Up twice brings back the one before the last.
xdotool key --delay 20 ctrl+a 0 A 0 0 0 3 0 1 4 0 a a b b
send
click 228 148
xdotool key --delay 20 ctrl+a 0 8 0 0 0 4 0 1 4 0
send
click 228 148
xdotool key Up Up
settle
shot "$main" main-recalled

# The focus on each control the keyboard reaches: the response, then Send.
xdotool key Tab
settle
shot "$main" focus-response
xdotool key Tab
settle
shot "$main" focus-send

# A reply longer than the box: a scroll bar, lines broken between pairs.
# The request carries 300 data bytes, so its length field is 308 (34 01).
long=3401030140
i=0
while [ $i -lt 300 ]; do long="$long$(printf %02X $((i % 256)))"; i=$((i + 1)); done
click 228 148
xdotool key ctrl+a
xdotool type --delay 1 "$long"
send
shot "$main" main-long-reply

xdotool key ctrl+l
log=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Session Log" | head -n 1)
settle
shot "$log" log
xdotool key Escape
settle
# Without a window manager nothing takes the focus back: a click does.
click 228 148

xdotool key F1
about=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265  Demo" | head -n 1)
settle
shot "$about" about
shot root screen-both
xdotool key Escape
click 228 148

# A reader whose replies stop after six bytes: " Bad Checksum", and why.
xdotool key ctrl+a 0 8 0 0 0 3 0 1 4 0
choose_port "$work/short"
click 240 472
sleep 3
shot "$main" main-short-reply

# A reader that never answers, caught in the middle of its wait, and the
# wait cancelled with Escape.
choose_port "$work/silent"
click 240 472
sleep 1.2
shot "$main" main-waiting
xdotool key Escape
settle
shot "$main" main-cancelled

# A repeat run of 80 exchanges, 25 ms apart, on a reader whose replies vary.
choose_port "$work/mix"
click 228 148
xdotool key ctrl+r
repeat=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Repeat" | head -n 1)
settle
xdotool key ctrl+a 8 0 Tab ctrl+a 2 5 alt+s
sleep 4
shot "$repeat" repeat
xdotool key Escape
settle

# A run on a reader that is pulled while it goes: paused, waiting for it.
start_simulator "$bin" "$work/pulled"
pulled=$sim
pids="$sim $pids"
choose_port "$work/pulled"
click 228 148
xdotool key ctrl+r
repeat=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Repeat" | head -n 1)
settle
xdotool key alt+c ctrl+a 0 Tab ctrl+a 1 0 0 alt+s
sleep 1.5
kill "$pulled"
sleep 2
shot "$repeat" repeat-paused
xdotool key alt+t
settle
xdotool key Escape
settle
choose_port "$work/mix"
click 228 148

# The log after the runs: marks where each run started, paused and ended.
xdotool key ctrl+l
log=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Session Log" | head -n 1)
settle
xdotool key ctrl+End
settle
shot "$log" log-repeat
xdotool key Escape
settle
click 228 148

# The TLS files, as the port row's TLS… button shows them.
xdotool key alt+t
tls=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 TLS" | head -n 1)
settle
shot "$tls" tls
xdotool key Escape
settle
click 228 148

# The recent requests of this run and the saved ones.
xdotool key ctrl+h
requests=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Requests" | head -n 1)
settle
shot "$requests" requests
# The second entry's name changed in its field and not applied yet.
xdotool key Down alt+m End
xdotool type --delay 2 " (bench 2)"
settle
shot "$requests" requests-editing
xdotool key Escape
stop_demo

# 1280 x 1024 at twice the scale is 640 x 512 to the program: the window is
# taller than that, so it is moved to the top instead of its place.
kill "$xvfb" 2>/dev/null || true
start_display 1280x1024x24
QT_SCALE_FACTOR=2
export QT_SCALE_FACTOR
start_demo "$work/reader"
shot root small-screen
# The Requests window there: its file's path no longer sets its width.
xdotool key ctrl+h
timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Requests" >/dev/null
settle
shot root small-screen-requests
stop_demo

# 1366 x 768 at one and a half times the scale: the window shrinks to the
# screen and its content scrolls.
kill "$xvfb" 2>/dev/null || true
start_display 1366x768x24
QT_SCALE_FACTOR=1.5
export QT_SCALE_FACTOR
start_demo "$work/reader"
shot root scale-1.5
