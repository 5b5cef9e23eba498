#!/bin/sh
# Installs the Debian packages that the named groups need, and only those
# that are missing, so a machine that has them all is left alone. Each make
# target names the groups it uses, so building and testing never bring the
# compilers, image tools or package checkers that only other targets run.
# Usage: install-deps.sh GROUP...
set -eu

group_packages() {
    case $1 in
        # Compiling the programs, and the fonts their windows are laid out in.
        build) echo "cmake ninja-build g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
libgl-dev fonts-liberation" ;;
        # The manual pages, made from each program's own --help.
        man) echo "help2man" ;;
        # What the test suite runs besides the programs it builds: the
        # checkers of the desktop files, the serial server that the
        # network tests put in front of the simulated reader, openssl for
        # the certificates of the TLS tests, the completion framework
        # the programs' completion is tried in, and the readers the
        # reports are read back with (prove for TAP, Python's csv and json),
        # socat for a pair of terminals the serial link is tried on.
        test) echo "desktop-file-utils appstream ser2net bash-completion openssl perl python3 socat" ;;
        # The tests that read the main window as a screen reader does:
        # AT-SPI's bus and registry, its Python binding, a display and a
        # D-Bus session of the test's own; and the real screen reader,
        # with keys pressed on the display.
        a11y) echo "python3 python3-pyatspi at-spi2-core dbus-bin xvfb xauth orca xdotool" ;;
        # Network faults made real: namespaces, drops and loss, and delay
        # with jitter (the kernel here has no netem).
        netns) echo "iproute2 nftables vde-switch vde-wirefilter openssl ser2net" ;;
        # Outputs across a site: the MQTT client library for --mqtt, and
        # Avahi's client library for the ports found by mDNS.
        site) echo "libmosquitto-dev libavahi-client-dev" ;;
        # What the site tests run for real: a broker and its clients,
        # Prometheus (and promtool), the mDNS daemon and a D-Bus system bus.
        site-test) echo "mosquitto mosquitto-clients prometheus avahi-daemon avahi-utils dbus-daemon iproute2 openssl ser2net" ;;
        # Serial servers other than ser2net that the network links are
        # tried against on loopback: pyserial's RFC 2217 server, sredird
        # behind socat (as inetd would start it), socat and ncat as raw
        # relays (OpenBSD nc too), openssl s_server and stunnel4 for TLS.
        interop) echo "python3 python3-serial sredird socat ncat netcat-openbsd stunnel4 openssl" ;;
        bench) echo "python3 python3-serial xvfb xauth" ;;
        screenshots) echo "xvfb xauth xdotool imagemagick" ;;
        fuzz) echo "clang libclang-rt-14-dev" ;;
        valgrind) echo "valgrind" ;;
        package) echo "dpkg-dev lintian" ;;
        # Cross-building for Windows: the posix flavour of the MinGW
        # compilers (Qt needs std::thread and friends), and what building
        # Qt from Debian's sources takes.
        windows) echo "g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
mingw-w64-x86-64-dev dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build perl zip" ;;
        # The Windows programs run under Wine on a virtual display, against
        # the simulated reader behind ser2net (plain, RFC 2217 and TLS, with
        # certificates made by openssl); tmux is the terminal that Ctrl-C is
        # typed into; python3 reads the JSON and the JUnit report back; ss
        # (iproute2) shows a connection's keepalive timer.
        wine) echo "wine64 fonts-wine fonts-liberation xvfb xauth xdotool imagemagick ser2net openssl tmux python3 iproute2" ;;
        *) return 1 ;;
    esac
}

[ $# -gt 0 ] || { echo "usage: $0 GROUP... (build man site test site-test netns a11y interop bench screenshots fuzz valgrind package windows wine)" >&2; exit 2; }

packages=""
for group in "$@"; do
    list=$(group_packages "$group") || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    packages="$packages $list"
done

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        case " $missing " in *" $p "*) ;; *) missing="$missing $p" ;; esac
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi

echo "install-deps: installing$missing" >&2
$as_root apt-get update -q
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
