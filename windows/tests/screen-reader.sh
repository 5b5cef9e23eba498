#!/bin/sh
# The main window heard as a screen-reader user hears it: the real Orca on
# a display and a D-Bus session of the test's own, keys pressed with
# xdotool, and what Orca says read from its debug output. Tab must speak
# each control inside the exchange frame, Send's outcome must be spoken
# with the focus left in the request field, and the port row's box must be
# called "Port". Skips (77) where Orca or the other packages of the
# install-deps group a11y are missing.
# Usage: screen-reader.sh BIN_DIR
set -eu
bin=$1
here=$(dirname "$0")
if [ -z "${Q7265_SCREEN_READER_SESSION:-}" ]; then
    for tool in Xvfb xdotool dbus-run-session orca; do
        command -v "$tool" >/dev/null 2>&1 || { echo "screen-reader: $tool missing" >&2; exit 77; }
    done
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "screen-reader: at-spi2-core missing" >&2; exit 77; }
    Q7265_SCREEN_READER_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/q7265-orca.XXXXXX)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/../../scripts/xdisplay.sh"
. "$here/../../scripts/simulator.sh"
# A home of its own: no first-run questions, nothing of the user's read.
HOME="$work/home"
XDG_CONFIG_HOME="$work/config"
XDG_DATA_HOME="$work/data"
XDG_CACHE_HOME="$work/cache"
XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
start_display 1024x768x24
start_simulator "$bin" "$work/reader"
pids="$sim $pids"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids="$! $pids"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$bin/q7265-demo" --port "$work/reader" 2>"$work/demo.log" &
pids="$! $pids"
timeout 60 xdotool search --sync --onlyvisible --name "Q7265 Utility" >/dev/null \
    || { echo "screen-reader: the window did not appear" >&2; cat "$work/demo.log" >&2; exit 1; }
log="$work/orca.log"
# Orca writes its debug output through a buffer, which a file fills in
# blocks; a terminal's output goes line by line, so Orca writes it to a
# terminal that script(1) keeps, flushed as it comes.
script -q -f -c "orca --replace --debug-file /dev/tty" "$log" >/dev/null 2>&1 </dev/null &
pids="$! $pids"

# said_since OFFSET: what Orca has spoken since the log was OFFSET bytes long.
said_since() { tail -c +$(($1 + 1)) "$log" 2>/dev/null | sed -n "s/.*SPEECH OUTPUT: '\(.*\)'.*/\1/p"; }
# hear WHAT TEXT OFFSET: waits up to 10 s for Orca to speak TEXT.
hear() {
    tries=0
    until said_since "$3" | grep -qF -- "$2"; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "screen-reader: $1: Orca did not say \"$2\"; it said:" >&2
            said_since "$3" | sed 's/^/    /' >&2
            echo "screen-reader: why, as Orca saw it:" >&2
            tail -c +$(($3 + 1)) "$log" | grep -E "Active window is|lacks state active|is not locusOfFocus" | tail -n 5 >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "screen-reader: $1: \"$2\""
}
offset() { wc -c <"$log" 2>/dev/null || echo 0; }

# Orca is ready once it has named the window it found active.
hear "at start" "Q7265 Utility frame" 0
sleep 1
at=$(offset); xdotool key Tab; hear "Tab from the request" "Response text" "$at"
at=$(offset); xdotool key Tab; hear "Tab from the response" "Send push button" "$at"
at=$(offset); xdotool key Return
hear "Send, with the focus back in the request" "Request text" "$at"
hear "Send's outcome" "9 bytes: device 03, status 00, no data bytes" "$at"
at=$(offset); xdotool key alt+p; hear "Alt+P" "Port editable combo box" "$at"
echo "screen-reader: Tab, Send's outcome and the port box spoken"
