#!/bin/sh
# Runs the utility against the simulated reader: the desktop window when there
# is a display to show it on, else a few exchanges with the headless program.
set -eu
bin=$1
link=$(mktemp -u /tmp/q7265-demo.XXXXXX)
. "$(dirname "$0")/simulator.sh"

# The window keeps its last port and recent ports in the settings; a demo of
# its own leaves the user's as they were, not pointing at a simulated
# reader that is gone once the demo ends.
settings=$(mktemp -d /tmp/q7265-demo-settings.XXXXXX)
trap 'kill ${sim:-} 2>/dev/null || true; rm -rf "$settings"' EXIT
start_simulator "$bin" "$link"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the q7265-demo window cannot open;" >&2
    echo "demo: running q7265-send against the simulated reader instead" >&2
    window=no
elif [ ! -x "$bin/q7265-demo" ]; then
    echo "demo: $bin/q7265-demo is missing; running q7265-send against the simulated reader instead" >&2
    window=no
else
    window=yes
fi

if [ "$window" = yes ]; then
    echo "demo: q7265-demo on the simulated reader at $link; press Send, close the window to stop" >&2
    XDG_CONFIG_HOME=$settings "$bin/q7265-demo" --port "$link"
else
    for request in 0800030140 0A000301401234 0800040140; do
        printf '%s -> ' "$request"
        "$bin/q7265-send" --port "$link" "$request" || true
    done
fi
