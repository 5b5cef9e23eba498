#!/bin/sh
# Photographs the desktop program's windows under a virtual X display, on the
# simulated reader: the main window at start, after a Send, with a request
# typed through the key filter, and the About window over it.
# Usage: screenshots.sh BIN_DIR OUT_DIR
set -eu
bin=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d /tmp/q7265-shots.XXXXXX)
link="$work/reader"
. "$(dirname "$0")/simulator.sh"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
pids="$xvfb $pids"
while [ ! -s "$work/display" ]; do
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

start_simulator "$bin" "$link"
pids="$sim $pids"

"$bin/q7265-demo" --port "$link" 2>"$work/demo.log" &
pids="$! $pids"
main=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265 Utility" | head -n 1)
[ -n "$main" ] || { cat "$work/demo.log" >&2; exit 1; }

# The client area is at 106,126 on the screen; controls are placed from it.
click() { xdotool mousemove $((106 + $1)) $((126 + $2)) click 1; }
settle() { sleep 0.5; }
shot() { import -window "$1" "$out/$2.png"; echo "screenshots: $out/$2.png"; }

settle
shot "$main" main-start

click 256 472          # Send (the frame is at 16,96)
sleep 1.5
shot "$main" main-after-send

click 228 148          # the request field
xdotool key --delay 40 BackSpace BackSpace a 1 g minus b space 2 period
settle
shot "$main" main-typed

click 20 16            # the About label
about=$(timeout 20 xdotool search --sync --onlyvisible --name "Q7265  Demo" | head -n 1)
settle
shot "$about" about
shot root screen-both
