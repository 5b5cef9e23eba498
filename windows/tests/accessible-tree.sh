#!/bin/sh
# Runs accessible_tree.py on a display and a D-Bus session of its own, with
# the main window on a simulated reader that never answers. Skips (77) where
# the accessibility packages are not installed.
# Usage: accessible-tree.sh BIN_DIR
set -eu
bin=$1
here=$(dirname "$0")
command -v Xvfb >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1 \
    && [ -x /usr/libexec/at-spi-bus-launcher ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null \
    || { echo "accessible-tree: Xvfb, dbus-run-session, at-spi2-core or python3-pyatspi missing" >&2; exit 77; }
work=$(mktemp -d /tmp/q7265-a11y.XXXXXX)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/../../scripts/xdisplay.sh"
. "$here/../../scripts/simulator.sh"
XDG_CONFIG_HOME="$work/config"
XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME XDG_RUNTIME_DIR
start_display 1024x768x24
start_simulator "$bin" "$work/reader" --silent
pids="$sim $pids"
dbus-run-session -- /usr/bin/python3 -B "$here/accessible_tree.py" "$bin/q7265-demo" "$work/reader"
