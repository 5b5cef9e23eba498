#!/bin/sh
# Checks the Debian package the way a user meets it: lintian finds no error
# or warning that the package does not override with a reason; its Depends
# are met on this machine; dpkg installs it into a staging root of its own
# (never the machine's), where every program starts and answers --version
# with the package's version, the modules loaded on demand are found, the
# metainfo finds its desktop entry and each desktop entry finds its icon;
# and removing it leaves nothing behind.
# Usage: test-package.sh DEB
set -eu
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 DEB (exactly one package file)" >&2; exit 2; }
deb=$1
fail() { echo "test-package: $*" >&2; exit 1; }
for tool in lintian dpkg-checkbuilddeps appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing: scripts/install-deps.sh package test installs it"
done

root=$(mktemp -d /tmp/q7265-package.XXXXXX)
trap 'rm -rf "$root"' EXIT

echo "test-package: lintian $deb" >&2
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings (above)"

package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}

# The staging root's own dpkg database knows nothing of the machine's
# libraries, so dpkg is told to install regardless, and the Depends line is
# checked against the machine's packages instead: those are the libraries
# the programs load when run from the staging root below.
dpkg-checkbuilddeps -d "$(dpkg-deb -f "$deb" Depends)" /dev/null || fail "Depends not met on this machine"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --install "$deb" >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log" >&2; fail "dpkg --install failed"; }
dpkg --root="$root" --status "$package" | grep -qx 'Status: install ok installed' || fail "$package is not installed in $root"

for program in $(dpkg --root="$root" --listfiles "$package" | grep '^/usr/bin/'); do
    answer=$("$root$program" --version 2>&1) || fail "$program --version failed: $answer"
    case $answer in
        *" $upstream") echo "test-package: $program --version: $answer" >&2 ;;
        *) fail "$program --version says '$answer', the package is $version" ;;
    esac
done

# The modules the programs load on demand are found where they were
# installed: a network port nothing listens on is refused by the system,
# not for a missing module, and the mDNS look-up is asked.
answer=$(Q7265_MODULE_DIR= "$root/usr/bin/q7265-send" --port socket://127.0.0.1:1 0800030140 2>&1) && fail "a port nobody serves answered: $answer"
case $answer in
    *"Connection refused"*) echo "test-package: the network link module loads: $answer" >&2 ;;
    *) fail "the installed network link module does not load: $answer" ;;
esac
answer=$(Q7265_MODULE_DIR= "$root/usr/bin/q7265-send" --list-ports --network 2>&1 >/dev/null) || true
case $answer in
    *"not installed"*|*"cannot be loaded"*) fail "the installed mDNS module does not load: $answer" ;;
    *) echo "test-package: the mDNS module loads" >&2 ;;
esac
appstreamcli validate-tree --no-net --explain "$root" || fail "the installed metainfo and desktop entry do not hold together"
for entry in "$root"/usr/share/applications/*.desktop; do
    icon=$(sed -n 's/^Icon=//p' "$entry")
    ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no icon '$icon' for $(basename "$entry")"
done

dpkg --root="$root" --remove "$package" >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log" >&2; fail "dpkg --remove failed"; }
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -path "$root/dpkg.log" -prune -o -print)
[ -z "$left" ] || fail "removing $package left behind: $left"
echo "test-package: $package $version installs, runs and removes cleanly" >&2
