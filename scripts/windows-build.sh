#!/bin/sh
# Cross-builds both programs for 64-bit Windows and lays out what a Windows
# user unpacks and runs: build-windows/dist/q7265/ (the programs, the Qt DLLs and
# plugins they load, the MinGW runtime) and build-windows/dist/q7265-windows.zip.
#
# A mirror without Debian's source of a Qt module (qt6-serialport is missing
# from some) is made up for by Q7265_QT_SOURCE_DIR, a folder with the
# upstream tarball (qt6-serialport-6.4.2.tar.xz); unset, ../shared/vendor
# beside this checkout is taken when there is one.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

if [ -z "${Q7265_QT_SOURCE_DIR:-}" ] && [ -d ../shared/vendor ]; then
    Q7265_QT_SOURCE_DIR=$(cd ../shared/vendor && pwd)
    export Q7265_QT_SOURCE_DIR
    echo "windows: sources the package mirror lacks are taken from $Q7265_QT_SOURCE_DIR" >&2
fi
qt=$(./scripts/windows-qt.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$qt" >/dev/null
cmake --build build-windows -j "$jobs"

out=build-windows/dist
dist=$out/q7265
rm -rf "$dist" "$out/q7265-windows.zip"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/tls"
cp build-windows/bin/q7265-demo.exe build-windows/bin/q7265-send.exe "$dist/"
# The programs' own DLLs: the link's base, which both import, and the
# network link module, which they load when a network port is named (and
# which alone imports Qt Network, brought by the walk below).
cp build-windows/bin/*.dll "$dist/"
# Qt looks for plugins beside the program: the window system, the style
# that makes the windows look native, and TLS through OpenSSL (whose DLLs
# the walk below brings).
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
cp "$qt/plugins/tls/qopensslbackend.dll" "$dist/tls/"

# Every DLL these import, and every DLL those import, that Qt or MinGW
# provides; what neither has is part of Windows.
cxx=x86_64-w64-mingw32-g++-posix
pending=$(find "$dist" -name '*.exe' -o -name '*.dll')
while [ -n "$pending" ]; do
    next=""
    for file in $pending; do
        for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
            [ -e "$dist/$dll" ] && continue
            if [ -e "$qt/bin/$dll" ]; then
                from=$qt/bin/$dll
            else
                from=$($cxx -print-file-name="$dll")
                [ "$from" = "$dll" ] && continue
            fi
            cp "$from" "$dist/"
            next="$next $dist/$dll"
        done
    done
    pending=$next
done
x86_64-w64-mingw32-strip --strip-unneeded $(find "$dist" -name '*.exe' -o -name '*.dll')

(cd "$out" && zip -q -r -9 q7265-windows.zip q7265)
echo "windows: $out/q7265-windows.zip, $(stat -c %s "$out/q7265-windows.zip") bytes; unpacked:"
(cd "$out" && find q7265 -type f -printf '%10s  %p\n' | sort -k2)
