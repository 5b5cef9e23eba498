#!/bin/bash
# Network faults for real: the network link's tests with ser2net in a
# network namespace of its own, reached from another through a third that
# carries the faults (nftables drops and loss on the server's side, delay
# with jitter through vde_switch and wirefilter in the middle).
#
#   client ns  c0 10.72.65.1 --veth-- m0 [ middle ns ] m1 --veth-- s0 10.72.65.2  server ns
#   middle: br0 = {m0, m1} directly, or brA = {m0, tapA} and brB = {m1, tapB}
#           with vde_switch on tapA and wirefilter between it and tapB.
#
# Every address is inside these namespaces; all of it is gone at the end.
# Usage: run.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
test_binary=$build/exchange/link/tests/netns/tst_netns
send_binary=$build/bin/q7265-send
# The test lives beside its source's build, not in bin/: it is told where
# the network link module is.
Q7265_MODULE_DIR=$(dirname "$(find "$build/lib" -name q7265networkmodule.so | head -n 1)")
export Q7265_MODULE_DIR

skip() {
    # CI must be able to make namespaces: there, not being able to is a failure.
    if [ -n "${CI:-}" ]; then
        echo "test-netns: FAILED: $1 (CI must be able to make network namespaces)" >&2
        exit 1
    fi
    echo "test-netns: skipped: $1"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip nft vde_switch wirefilter; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh netns brings it)"
done
[ -x "$test_binary" ] || { echo "test-netns: $test_binary is not built" >&2; exit 1; }

run=q7265-$$
client=$run-c middle=$run-m server=$run-s
work=$(mktemp -d)

cleanup() {
    set +e
    for ns in "$middle" "$server" "$client"; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill $pids 2>/dev/null
    done
    sleep 0.2
    for ns in "$middle" "$server" "$client"; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -9 $pids 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "/etc/netns/$client" "$work"
}
trap cleanup EXIT INT TERM

ip netns add "$client" && ip netns add "$middle" && ip netns add "$server" \
    || skip "this machine cannot make network namespaces"

set -e
ip link add c0 netns "$client" type veth peer name m0 netns "$middle"
ip link add s0 netns "$server" type veth peer name m1 netns "$middle"
ip -n "$client" addr add 10.72.65.1/24 dev c0
ip -n "$server" addr add 10.72.65.2/24 dev s0
for ns in "$client" "$middle" "$server"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set c0 up
ip -n "$server" link set s0 up
for bridge in br0 brA brB; do ip -n "$middle" link add "$bridge" type bridge; done
ip -n "$middle" tuntap add tapA mode tap
ip -n "$middle" tuntap add tapB mode tap
ip -n "$middle" link set tapA master brA
ip -n "$middle" link set tapB master brB
for link in m0 m1 br0 brA brB tapA tapB; do ip -n "$middle" link set "$link" up; done
ip -n "$middle" link set m0 master br0
ip -n "$middle" link set m1 master br0

# The delay path: both directions 50 ms +- 20 ms. Not through dpipe, which
# damages packets.
ip netns exec "$middle" vde_switch --daemon --hub --tap tapA --sock "$work/switch" \
    --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
ip netns exec "$middle" setsid -f sh -c "sleep infinity | wirefilter -v $work/switch:tap://tapB -d 50+20" \
    </dev/null >"$work/wirefilter.log" 2>&1

# A resolver that never answers, for the client's name lookups: the server
# side drops what comes to port 53 (the tests add that rule), and glibc
# waits for it as long as it is told.
mkdir -p "/etc/netns/$client"
printf 'nameserver 10.72.65.2\noptions timeout:30 attempts:1\n' > "/etc/netns/$client/resolv.conf"
set +e

echo "test-netns: namespaces $client, $middle, $server"
Q7265_NETNS_SERVER_NS=$server Q7265_NETNS_MIDDLE_NS=$middle Q7265_SEND="$send_binary" QT_QPA_PLATFORM=offscreen \
    ip netns exec "$client" "$test_binary" "${@:2}"
status=$?
[ $status -eq 0 ] || { echo "--- vde_switch"; cat "$work/switch.log"; echo "--- wirefilter"; cat "$work/wirefilter.log"; }
exit $status
