#!/bin/bash
# Ports found by mDNS for real: ser2net advertises four ports of different
# stacks from a server namespace, each namespace with its own D-Bus system
# bus and avahi-daemon; q7265-send in the client namespace lists them with
# the right URLs and opens two by their advertised names.
#
#   client ns  c0 10.73.27.1 --veth-- s0 10.73.27.2  server ns
#
# Every address, bus and daemon is inside these namespaces and this run's
# folder; all of it is gone at the end.
# With --bench N it advertises N raw ports instead and prints, as lines
# "FIGURE name<TAB>value", how long they take to be found and listed.
# Usage: run.sh BUILD_DIR [--bench N]
set -u
build=$(cd "$1" && pwd)
bench_ports=
[ "${2:-}" = --bench ] && bench_ports=${3:-50}
send=$build/bin/q7265-send
sim=$build/bin/q7265-sim
watchports=$build/site/tests/watchports
# watchports lives beside its test, not in bin/: it is told where the mDNS
# module is.
Q7265_MODULE_DIR=$(dirname "$(find "$build/lib" -name q7265mdnsmodule.so | head -n 1)")
export Q7265_MODULE_DIR
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    # CI must be able to make namespaces: there, not being able to is a failure.
    if [ "${CI:-}" = true ]; then
        echo "test-mdns: FAILED: $1 (CI must be able to run it)" >&2
        exit 1
    fi
    echo "test-mdns: skipped: $1"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip dbus-daemon avahi-daemon ser2net openssl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh site-test brings it)"
done
for program in "$send" "$sim" "$watchports"; do
    [ -x "$program" ] || { echo "test-mdns: $program is not built" >&2; exit 1; }
done

run=s27-$$
client=$run-c server=$run-s
work=$(mktemp -d /tmp/s27-mdns.XXXXXX)
children=()

cleanup() {
    set +e
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
    for ns in "$server" "$client"; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill $pids 2>/dev/null
    done
    wait 2>/dev/null
    for ns in "$server" "$client"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

ip netns add "$client" && ip netns add "$server" || skip "this machine cannot make network namespaces"

set -e
ip link add c0 netns "$client" type veth peer name s0 netns "$server"
ip -n "$client" addr add 10.73.27.1/24 dev c0
ip -n "$server" addr add 10.73.27.2/24 dev s0
for ns in "$client" "$server"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set c0 up
ip -n "$server" link set s0 up

# A system bus and an mDNS daemon in each namespace. The daemon's pid file
# has a fixed place, so each gets a /run/avahi-daemon of its own.
for side in client server; do
    ns=$client; [ "$side" = server ] && ns=$server
    interface=c0; [ "$side" = server ] && interface=s0
    mkdir -p "$work/$side"
    sed "s|BUS|$work/$side/bus|" "$here/bus.conf" > "$work/$side/bus.conf"
    sed "s|NAME|s27-$side|; s|INTERFACE|$interface|" "$here/avahi-daemon.conf" > "$work/$side/avahi-daemon.conf"
    ip netns exec "$ns" dbus-daemon --config-file="$work/$side/bus.conf" --nofork --nopidfile \
        >"$work/$side/bus.log" 2>&1 &
    children+=($!)
    for _ in $(seq 50); do [ -S "$work/$side/bus" ] && break; sleep 0.1; done
    ip netns exec "$ns" sh -c "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon &&
        DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/$side/bus exec avahi-daemon -f $work/$side/avahi-daemon.conf \
        --no-drop-root --no-chroot --no-rlimits" >"$work/$side/avahi.log" 2>&1 &
    children+=($!)
done
for side in client server; do
    for _ in $(seq 100); do grep -q "Server startup complete" "$work/$side/avahi.log" && break; sleep 0.1; done
    grep -q "Server startup complete" "$work/$side/avahi.log" || { cat "$work/$side/avahi.log" >&2; exit 1; }
done

in_client() {
    ip netns exec "$client" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/client/bus" "$@"
}

if [ -n "$bench_ports" ]; then
    "$sim" --link "$work/reader" >"$work/sim.log" 2>&1 &
    children+=($!)
    for n in $(seq "$bench_ports"); do
        printf 'connection: &rack-%02d\n    accepter: tcp,10.73.27.2,%d\n    connector: serialdev,%s,9600n81,local\n    options:\n      mdns: true\n' \
            "$n" $((5000 + n)) "$work/reader"
    done > "$work/ser2net.yaml"
    now() { date +%s.%N; }
    started=$(now)
    ip netns exec "$server" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/server/bus" \
        ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
    children+=($!)
    found=0
    for _ in $(seq 100); do
        found=$(in_client "$send" --list-ports --network 2>/dev/null | grep -c 'rack-.*mDNS' || true)
        [ "$found" -ge "$bench_ports" ] && break
    done
    all_found=$(now)
    listings=()
    for _ in 1 2 3 4 5; do
        before=$(now)
        in_client "$send" --list-ports --network >/dev/null 2>&1
        listings+=("$(awk "BEGIN { print $(now) - $before }")")
    done
    median=$(printf '%s\n' "${listings[@]}" | sort -n | sed -n 3p)
    echo "FIGURE $bench_ports ports advertised by mDNS: all found by a listing, after ser2net's start	$(awk "BEGIN { printf \"%.2f\", $all_found - $started }") s ($found found)"
    echo "FIGURE   the time to list them, once the client's daemon knows them (median of 5)	$(printf '%.3f' "$median") s"
    exit 0
fi

# Four readers behind one ser2net, each port with its own stack.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
    -out "$work/server.crt" -days 2 -subj /CN=s27-server -addext "subjectAltName=IP:10.73.27.2" 2>/dev/null
for n in 1 2 3 4; do
    "$sim" --link "$work/reader$n" >"$work/sim$n.log" 2>&1 &
    children+=($!)
done
for n in 1 2 3 4; do for _ in $(seq 50); do [ -e "$work/reader$n" ] && break; sleep 0.1; done; done
sed "s|WORK|$work|g" "$here/ser2net.yaml" > "$work/ser2net.yaml"
ip netns exec "$server" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/server/bus" \
    ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
children+=($!)

failed=0
check() {
    local what=$1 expected=$2 got=$3
    if [ "$expected" = "$got" ]; then
        echo "PASS: $what"
    else
        echo "FAIL: $what"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | sed 's/^/    /'
        failed=1
    fi
}

# The advertisements reach the client's daemon within a moment of
# ser2net's start; the listing is asked again until all four are in.
expected=$(cat "$here/expected-ports.txt")
for _ in $(seq 20); do
    listed=$(in_client "$send" --list-ports --network 2>"$work/list.err" | grep mDNS || true)
    [ "$(printf '%s\n' "$listed" | grep -c .)" -ge 4 ] && break
    sleep 0.5
done
check "the four advertised ports, each with its URL or why not" "$expected" "$listed"
check "nothing said on standard error while the daemon answers" "" "$(cat "$work/list.err")"
# The window's port list asks in the background, and keeps what it hears.
check "the window's look-up has the same four" "$(printf '%s\n' "$expected" | cut -f1,2,4,5)" \
    "$(in_client "$watchports" 4 2>&1)"

reply=010900030140004AB5
check "mdns://bench-rfc2217 opened and exchanged with" "$reply" \
    "$(in_client "$send" --port mdns://bench-rfc2217 0800030140 2>&1)"
check "mdns://bench-tls opened over TLS and exchanged with" "$reply" \
    "$(in_client "$send" --port mdns://bench-tls --ca "$work/server.crt" 0800030140 2>&1)"
check "a stack these programs cannot speak is not opened" \
    "q7265-send: cannot open mdns://bench-telnet: its stack telnet,tcp is not one these programs speak" \
    "$(in_client "$send" --port mdns://bench-telnet 0800030140 2>&1)"
check "a name nobody advertises" \
    "q7265-send: cannot open mdns://nobody: no port of that name is advertised by mDNS" \
    "$(in_client "$send" --port mdns://nobody 0800030140 2>&1)"

exit $failed
