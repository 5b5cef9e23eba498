#!/bin/sh
# Runs the utility against the simulated reader: the desktop window when there
# is a display to show it on, else a few exchanges with the headless program.
set -eu
bin=$1
link=$(mktemp -u /tmp/q7265-demo.XXXXXX)

"$bin/q7265-sim" --link "$link" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null' EXIT
while [ ! -e "$link" ]; do sleep 0.05; done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/q7265-demo" ]; then
    "$bin/q7265-demo" --port "$link"
else
    [ -x "$bin/q7265-demo" ] && echo "demo: no display; running q7265-send against the simulated reader instead" >&2
    for request in 0800030140 0A000301401234 0800040140; do
        printf '%s -> ' "$request"
        "$bin/q7265-send" --port "$link" "$request" || true
    done
fi
