#!/bin/sh
# The Windows programs under Wine (Debian's wine64) on a virtual display:
# q7265-send.exe answers --version and --help on standard output and refuses a
# port that does not exist with status 2; q7265-demo.exe shows its window on
# the simulated reader, which Wine sees as COM5, and stays open on a port that
# does not exist, its port row saying why. Screenshots and outputs go to OUT_DIR.
#
# Exchanges on a COM port through Wine are run and shown, never judged:
# Wine's serial timing is not a Windows PC's, so a late or split reply there
# says nothing about the program.
#
# Over the network the timing is the Linux side's (ser2net in front of the
# simulated reader), so there q7265-send.exe is judged against the Linux
# q7265-send given the same arguments: socket://, rfc2217://, tls:// and
# rfc2217+tls:// (a CA made here trusted; a stranger CA, the system's CAs
# and another host's name refused with the same line), a script with expect
# lines, --json, --summary and --junit read back and compared field by
# field, the failures of output and log with their reasons, the keepalive
# on an idle connection, and Ctrl-C typed into a terminal (tmux) ending a
# run with status 130, its summary and report written.
#
# Usage: windows-smoke.sh DIST_DIR LINUX_BIN_DIR OUT_DIR
set -eu
dist=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
rm -f "$out"/*.png "$out"/*.txt

"$(dirname "$0")/install-deps.sh" wine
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
    umount "$work/net/full" 2>/dev/null || true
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

# --- network links: the simulated reader behind ser2net on loopback --------
net=$work/net
mkdir -p "$net"
start_simulator "$bin" "$net/reader"
pids="$sim $pids"

# A CA of the run's own signs the relay's certificate; a stranger CA signs
# nothing the relay shows.
(
    cd "$net"
    for ca in trusted-ca stranger-ca; do
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=$ca" -keyout "$ca.key" -out "$ca.crt"
    done
    echo "subjectAltName=IP:127.0.0.1" >server.ext
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=reader-relay \
        -keyout server.key -out server.csr
    openssl x509 -req -in server.csr -CA trusted-ca.crt -CAkey trusted-ca.key -CAcreateserial \
        -days 2 -extfile server.ext -out server.crt
) >"$work/openssl.log" 2>&1 || { failed "openssl could not make the test certificates: $(cat "$work/openssl.log")"; exit 1; }

# Loopback ports free now, one for each accepter.
set -- $(python3 -c '
import socket
held = [socket.socket() for _ in range(4)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')
raw=$1 telnet=$2 tls=$3 telnet_tls=$4
relay_options='    connector: serialdev,'$net/reader',9600n81,local
    options:
      kickolduser: true
      chardelay: false'
cat >"$net/ser2net.yaml" <<YAML
connection: &raw
    accepter: tcp,127.0.0.1,$raw
$relay_options
connection: &telnet
    accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet
$relay_options
connection: &tls
    accepter: ssl(key=$net/server.key,cert=$net/server.crt),tcp,127.0.0.1,$tls
$relay_options
connection: &telnet_tls
    accepter: telnet(rfc2217),ssl(key=$net/server.key,cert=$net/server.crt),tcp,127.0.0.1,$telnet_tls
$relay_options
YAML
ser2net -n -d -u -c "$net/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
pids="$! $pids"
if ! python3 -c '
import socket, sys, time
end = time.monotonic() + 10
for port in sys.argv[1:]:
    while True:
        try:
            socket.create_connection(("127.0.0.1", int(port)), 0.2).close()
            break
        except OSError:
            if time.monotonic() > end:
                sys.exit(1)
            time.sleep(0.05)' "$raw" "$telnet" "$tls" "$telnet_tls"; then
    failed "ser2net does not accept on $raw, $telnet, $tls, $telnet_tls: $(cat "$work/ser2net.log")"
    exit 1
fi
# ser2net takes the probes above as clients that left; a moment lets it
# close the reader's line before the first real client opens it again.
sleep 0.5

# as_on_linux LABEL ARG...: q7265-send and q7265-send.exe, in turn, with the
# same arguments in $net (files named relative to it); their statuses,
# standard outputs and standard errors must be the same. The outputs are
# kept in OUT_DIR as LABEL.out and LABEL.err.
as_on_linux() {
    label=$1
    shift
    linux_status=0
    (cd "$net" && "$bin/q7265-send" "$@" >"$work/linux.out" 2>"$work/linux.err" </dev/null) || linux_status=$?
    windows_status=0
    (cd "$net" && timeout 60 "$wine" "$dist/q7265-send.exe" "$@" >"$work/windows.out" 2>"$work/windows.err" </dev/null) \
        || windows_status=$?
    text "$work/windows.out" >"$out/$label.out"
    text "$work/windows.err" >"$out/$label.err"
    # A summary's times are the two machines' own, and so are the run's id
    # and start; Wine shows the script's folder through its drive Z:.
    for file in "$work/linux.err" "$out/$label.err"; do
        sed -E -e 's/; ms min [0-9.]+ median [0-9.]+ p95 [0-9.]+ max [0-9.]+$/; ms .../' \
            -e 's/^run [0-9a-f-]+: started [^,]+,/run ...: started ...,/' -e 's/, script Z:\//, script \//' \
            "$file" >"$file.times"
    done
    if [ "$windows_status" -eq "$linux_status" ] && cmp -s "$work/linux.out" "$out/$label.out" \
        && cmp -s "$work/linux.err.times" "$out/$label.err.times"; then
        ok "$label: status $windows_status, as on Linux: $(tr '\n' '|' <"$out/$label.out")$(tr '\n' '|' <"$out/$label.err")"
    else
        failed "$label: status $windows_status (Linux $linux_status); Windows printed
$(cat "$out/$label.out" "$out/$label.err")
Linux printed
$(cat "$work/linux.out" "$work/linux.err")"
    fi
}

as_on_linux socket "--port" "socket://127.0.0.1:$raw" 0800030140 0800040140
as_on_linux rfc2217 "--port" "rfc2217://127.0.0.1:$telnet" 0800030140 0800040140
as_on_linux tls-trusted "--port" "tls://127.0.0.1:$tls" --ca trusted-ca.crt 0800030140
as_on_linux tls-stranger "--port" "tls://127.0.0.1:$tls" --ca stranger-ca.crt 0800030140
as_on_linux rfc2217-tls-trusted "--port" "rfc2217+tls://127.0.0.1:$telnet_tls" --ca trusted-ca.crt 0800030140 0800040140
as_on_linux tls-system-cas "--port" "tls://127.0.0.1:$tls" 0800030140
as_on_linux tls-other-host "--port" "tls://localhost:$tls" --ca trusted-ca.crt 0800030140
cat >"$net/check.q7265" <<'SCRIPT'
# The reader's own request passes, another device's is answered with 0E.
0800030140
expect status 00
0800040140
expect status 0E
note both answered
0800030140
expect 0109XX*
SCRIPT
as_on_linux script-expect --port "socket://127.0.0.1:$raw" --script check.q7265
as_on_linux script-expect-tls --port "tls://127.0.0.1:$tls" --ca trusted-ca.crt --script check.q7265 --summary
as_on_linux log-on-a-folder --port "socket://127.0.0.1:$raw" --log . 0800030140

# A dead link is found by keepalive on Windows too: the idle connection
# carries the keepalive timer, due within the 5 s of silence Linux waits.
status=0
(cd "$net" && timeout 60 "$wine" "$dist/q7265-send.exe" --port "socket://127.0.0.1:$raw" --repeat 2 --interval 4000 \
    0800030140 >/dev/null 2>&1 </dev/null) &
keepalive_run=$!
timer=""
for _ in $(seq 100); do
    timer=$(ss -tnoH state established "( dport = :$raw )" | grep -o 'timer:(keepalive,[0-9.]*[a-z]*' | head -n 1)
    [ -n "$timer" ] && break
    sleep 0.1
done
wait "$keepalive_run" || status=$?
left=${timer#timer:(keepalive,}
if [ "$status" -eq 0 ] && [ -n "$left" ] \
    && python3 -c 'import re, sys; sys.exit(0 if 0 < float(re.match(r"[0-9.]+", sys.argv[1])[0]) <= 5 else 1)' "$left"; then
    ok "keepalive on q7265-send.exe's idle connection: the first probe due in $left (ss's reading)"
else
    failed "keepalive on q7265-send.exe's idle connection: status $status, timer '${timer:-none}'"
fi

# A reader of the output that goes away: the reason, as on Linux.
status=0
(cd "$net" && timeout 60 "$wine" "$dist/q7265-send.exe" --port "socket://127.0.0.1:$raw" --repeat 50 0800030140 \
    2>"$work/err" | head -n 1 >/dev/null) || status=$?
if text "$work/err" | grep -qx 'q7265-send: cannot write standard output: Broken pipe'; then
    ok "q7265-send.exe | head -1: $(text "$work/err")"
else
    failed "q7265-send.exe | head -1: '$(text "$work/err")'"
fi

# A log on a full disk (a small tmpfs, so only where this may mount one):
# the run stops at the line that did not fit, that line is taken back off
# the file, and the reason is the one Linux gives.
mkdir -p "$net/full"
if mount -t tmpfs -o size=16k q7265-smoke-full "$net/full" 2>/dev/null && umount "$net/full"; then
    whole=""
    for side in linux windows; do
        mount -t tmpfs -o size=16k q7265-smoke-full "$net/full"
        if [ "$side" = linux ]; then
            (cd "$net" && "$bin/q7265-send" --port "socket://127.0.0.1:$raw" --log full/log.jsonl --repeat 200 \
                0800030140 >/dev/null 2>"$work/linux-full.err" </dev/null) || true
        else
            (cd "$net" && timeout 60 "$wine" "$dist/q7265-send.exe" --port "socket://127.0.0.1:$raw" \
                --log full/log.jsonl --repeat 200 0800030140 >/dev/null 2>"$work/windows-full.raw" </dev/null) || true
            text "$work/windows-full.raw" >"$work/windows-full.err"
        fi
        whole="$whole $(python3 -c '
import json, sys
data = open(sys.argv[1], "rb").read()
lines = data.split(b"\n")
whole = data.endswith(b"\n") and all(json.loads(line) for line in lines[:-1])
print(f"{len(lines) - 1}-whole-lines" if whole else f"torn-after-{len(data)}-bytes")' "$net/full/log.jsonl")"
        umount "$net/full"
    done
    set -- $whole
    if cmp -s "$work/linux-full.err" "$work/windows-full.err" && [ "${1%-whole-lines}" != "$1" ] \
        && [ "${2%-whole-lines}" != "$2" ]; then
        ok "log on a full disk: $2 (Linux $1), $(cat "$work/windows-full.err")"
    else
        failed "log on a full disk: Windows left $2 and said '$(cat "$work/windows-full.err")'; Linux left $1 and said '$(cat "$work/linux-full.err")'"
    fi
else
    seen "log on a full disk: not tried, no tmpfs can be mounted here"
fi

# --json, --summary and --junit: the records and the report read back and
# compared with Linux's, field by field, leaving out only times and dates.
for side in linux windows; do
    if [ "$side" = linux ]; then
        (cd "$net" && "$bin/q7265-send" --port "socket://127.0.0.1:$raw" --json --summary --junit linux.xml \
            --script check.q7265 >"$work/linux.jsonl" 2>&1 </dev/null) || true
    else
        (cd "$net" && timeout 60 "$wine" "$dist/q7265-send.exe" --port "socket://127.0.0.1:$raw" --json --summary \
            --junit windows.xml --script check.q7265 >"$work/windows.raw" 2>&1 </dev/null) || true
        text "$work/windows.raw" >"$out/json-summary.jsonl"
        cp "$net/windows.xml" "$out/junit.xml" 2>/dev/null || true
    fi
done
if python3 - "$work/linux.jsonl" "$out/json-summary.jsonl" "$net/linux.xml" "$net/windows.xml" >"$work/compare" 2>&1 <<'PY'
import json, sys
import xml.etree.ElementTree as ET

varying = {"time", "ms", "timestamp"}
# Each run's own, and the script's folder as Wine shows it (drive Z:).
run_varying = {"id", "started"}

def same_script(path):
    return path[2:] if path and path.startswith("Z:/") else path

def records(path):
    rows = [json.loads(line) for line in open(path) if line.strip()]
    kept = []
    for row in rows:
        row = {k: v for k, v in row.items() if k not in varying}
        if isinstance(row.get("run"), dict):
            run = {k: v for k, v in row["run"].items() if k not in run_varying}
            run["script"] = same_script(run.get("script"))
            row["run"] = run
        kept.append(row)
    return kept

def report(path):
    def walk(e):
        attrib = {k: v for k, v in e.attrib.items() if k not in varying}
        if e.tag == "property":
            if attrib.get("name") in {"run_id", "run_started"}:
                attrib.pop("value", None)
            elif attrib.get("name") == "script":
                attrib["value"] = same_script(attrib.get("value"))
        return (e.tag, attrib, [walk(c) for c in e])
    return walk(ET.parse(path).getroot())

linux, windows = records(sys.argv[1]), records(sys.argv[2])
assert linux == windows, f"records differ:\n{linux}\n{windows}"
kinds = [r["kind"] for r in windows]
assert kinds == ["reply", "status", "note", "reply", "summary"], kinds
assert report(sys.argv[3]) == report(sys.argv[4]), "the JUnit reports differ"
root = ET.parse(sys.argv[4]).getroot()
print(f"{len(kinds) - 1} records and a summary, JUnit {root.get('tests')} tests, {root.get('failures')} failures")
PY
then
    ok "--json --summary --junit: as on Linux, $(cat "$work/compare")"
else
    failed "--json --summary --junit: $(cat "$work/compare")"
fi

# Ctrl-C typed into the terminal the run is in: the run ends with 130, its
# summary and report written.
session=q7265-smoke-$$
tmux -L "$session" -f /dev/null new-session -d -x 160 -y 40 \
    "cd '$net' && '$wine' '$dist/q7265-send.exe' --port socket://127.0.0.1:$raw --repeat 100000 --interval 100 \
     --summary --junit ctrl-c.xml 0800030140 >ctrl-c.out 2>ctrl-c.err; echo \$? >ctrl-c.status"
lines=0
for _ in $(seq 300); do
    lines=$(wc -l <"$net/ctrl-c.out" 2>/dev/null || echo 0)
    [ "$lines" -ge 5 ] && break
    sleep 0.1
done
tmux -L "$session" send-keys C-c
for _ in $(seq 300); do
    [ -s "$net/ctrl-c.status" ] && break
    sleep 0.1
done
tmux -L "$session" kill-server 2>/dev/null || true
status=$(cat "$net/ctrl-c.status" 2>/dev/null || echo none)
text "$net/ctrl-c.err" >"$out/ctrl-c.err" 2>/dev/null || true
cp "$net/ctrl-c.xml" "$out/ctrl-c.xml" 2>/dev/null || true
if [ "$status" = 130 ] && grep -q "^socket://127.0.0.1:$raw: [0-9]* requests, " "$out/ctrl-c.err" \
    && python3 -c '
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
sys.exit(0 if int(root.get("tests")) >= 5 and len(root.findall(".//testcase")) == int(root.get("tests")) else 1)' \
        "$net/ctrl-c.xml" 2>/dev/null; then
    ok "Ctrl-C after $lines replies: status 130, $(tail -n 1 "$out/ctrl-c.err"), JUnit report read back"
else
    failed "Ctrl-C after $lines replies: status $status; standard error: $(cat "$out/ctrl-c.err" 2>/dev/null)"
fi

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
