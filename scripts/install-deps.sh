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
        # the certificates of the TLS tests, and the completion framework
        # the programs' completion is tried in.
        test) echo "desktop-file-utils appstream ser2net bash-completion openssl" ;;
        # The tests that read the main window as a screen reader does:
        # AT-SPI's bus and registry, its Python binding, a display and a
        # D-Bus session of the test's own; and the real screen reader,
        # with keys pressed on the display.
        a11y) echo "python3 python3-pyatspi at-spi2-core dbus-bin xvfb xauth orca xdotool" ;;
        # Network faults made real: namespaces, drops and loss, and delay
        # with jitter (the kernel here has no netem).
        netns) echo "iproute2 nftables vde-switch vde-wirefilter openssl ser2net" ;;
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
        *) return 1 ;;
    esac
}

[ $# -gt 0 ] || { echo "usage: $0 GROUP... (build man test netns a11y bench screenshots fuzz valgrind package windows)" >&2; exit 2; }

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
