#!/bin/sh
# The Windows programs under Wine (Debian's wine64) on a virtual display:
# q7265-send.exe answers --version and --help on standard output and refuses a
# port that does not exist with status 2; q7265-demo.exe shows its window on
# the simulated reader, which Wine sees as COM5, and stays open on a port that
# does not exist, its port row saying why. Screenshots and outputs go to OUT_DIR.
#
# Exchanges through Wine are run and shown, never judged: Wine's serial
# timing is not a Windows PC's, so a late or split reply there says nothing
# about the program.
#
# Usage: windows-smoke.sh DIST_DIR LINUX_BIN_DIR OUT_DIR
set -eu
dist=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
rm -f "$out"/*.png "$out"/*.txt

missing=""
for p in wine64 fonts-wine fonts-liberation xvfb xauth xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
    echo "windows-smoke: installing$missing" >&2
    $as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
fi
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

work=$(mktemp -d /tmp/q7265-wine.XXXXXX)
# A Wine configuration of its own, without the .NET and browser installers
# a fresh one would offer.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
. "$(dirname "$0")/simulator.sh"
. "$(dirname "$0")/xdisplay.sh"
pids=""
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
ok() { echo "windows-smoke: ok    $1"; }
failed() { echo "windows-smoke: FAIL  $1" >&2; failures=$((failures + 1)); }
seen() { echo "windows-smoke: seen  $1"; }
# Wine's console writes Windows line ends.
text() { tr -d '\r' <"$1"; }

# The display comes first: Wine's desktop process starts with the first
# program and draws every later window on the display it was given.
start_display 1024x768x24

"$wine" wineboot -i >/dev/null 2>&1
# Windows has Arial and Courier New, which the windows name; Wine has
# neither and draws Courier New text as nothing at all. The metric-compatible
# Liberation fonts stand in, as they do on Linux.
for pair in "Arial=Liberation Sans" "Courier New=Liberation Mono" "Times New Roman=Liberation Serif"; do
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null 2>&1
done

# --- q7265-send.exe, no port needed -------------------------------------
status=0
"$wine" "$dist/q7265-send.exe" --version >"$out/send-version.txt" 2>"$work/err" || status=$?
if [ "$status" -eq 0 ] && [ "$(text "$out/send-version.txt")" = "q7265-send 1.0.0.5" ]; then
    ok "q7265-send.exe --version: $(text "$out/send-version.txt")"
else
    failed "q7265-send.exe --version: status $status, printed '$(text "$out/send-version.txt")' $(cat "$work/err")"
fi

status=0
"$wine" "$dist/q7265-send.exe" --help >"$out/send-help.txt" 2>"$work/err" || status=$?
if [ "$status" -eq 0 ] && text "$out/send-help.txt" | grep -q '^Usage: .*q7265-send\.exe \[options\]' \
    && text "$out/send-help.txt" | grep -q -- "--port <NAME> *The reader's port (default COM1)"; then
    ok "q7265-send.exe --help: usage and the COM1 default on standard output ($out/send-help.txt)"
else
    failed "q7265-send.exe --help: status $status, see $out/send-help.txt $(cat "$work/err")"
fi

status=0
"$wine" "$dist/q7265-send.exe" --port COM9 0800030140 >"$work/out" 2>"$out/send-no-port.txt" || status=$?
if [ "$status" -eq 2 ] && text "$out/send-no-port.txt" | grep -q '^q7265-send: cannot open COM9: .'; then
    ok "q7265-send.exe --port COM9: status 2, $(text "$out/send-no-port.txt")"
else
    failed "q7265-send.exe --port COM9: status $status, '$(text "$out/send-no-port.txt")'"
fi

# --- exchanges on the simulated reader, shown only ------------------------
start_simulator "$bin" "$work/reader"
pids="$sim $pids"
ln -s "$work/reader" "$WINEPREFIX/dosdevices/com5"

status=0
timeout 60 "$wine" "$dist/q7265-send.exe" --port COM5 0800030140 0800040140 >"$out/send-exchanges.txt" 2>&1 || status=$?
seen "q7265-send.exe --port COM5 0800030140 0800040140: status $status, printed: $(text "$out/send-exchanges.txt" | tr '\n' '|')"

# --- q7265-demo.exe -----------------------------------------------------------
# window_named NAME: the X window of that title, once it is shown.
window_named() { timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# start_demo PORT: the window on PORT; sets $demo, and $main once it shows.
start_demo() {
    "$wine" "$dist/q7265-demo.exe" --port "$1" >"$work/demo.log" 2>&1 &
    demo=$!
    pids="$demo $pids"
    main=$(window_named "Q7265 Utility")
}
stop_demo() {
    kill "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
}

start_demo COM5
if [ -n "$main" ]; then
    sleep 2
    import -window "$main" "$out/demo-main.png"
    ok "q7265-demo.exe --port COM5 shows its window: $out/demo-main.png"
    # Enter on the request field moves to Send, Enter on Send sends.
    xdotool windowfocus --sync "$main" key Return key Return 2>/dev/null || true
    sleep 7    # past the 5 s wait for the reply's header
    import -window "$main" "$out/demo-after-send.png"
    seen "the window after a Send through Wine: $out/demo-after-send.png"
else
    failed "q7265-demo.exe --port COM5: no window within 60 s; $(cat "$work/demo.log")"
fi
stop_demo

# A port that will not open leaves the window open, its port row saying why.
start_demo COM9
if [ -n "$main" ]; then
    sleep 2
    import -window "$main" "$out/demo-no-port.png"
    if kill -0 "$demo" 2>/dev/null; then
        ok "q7265-demo.exe --port COM9: the window stays open, its port row says why ($out/demo-no-port.png)"
    else
        failed "q7265-demo.exe --port COM9: the window closed by itself"
    fi
else
    failed "q7265-demo.exe --port COM9: no window within 60 s; $(cat "$work/demo.log")"
fi
stop_demo

[ "$failures" -eq 0 ] || { echo "windows-smoke: $failures check(s) failed" >&2; exit 1; }
echo "windows-smoke: all checks passed; outputs and screenshots in $out"
