#!/bin/sh
# Cross-builds both programs for 64-bit Windows and lays out what a Windows
# user unpacks and runs: build-windows/dist/q7265/ (the programs, the Qt DLLs and
# plugins they load, the MinGW runtime) and build-windows/dist/q7265-windows.zip.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

qt=$(./scripts/windows-qt.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$qt" >/dev/null
cmake --build build-windows -j "$jobs"

out=build-windows/dist
dist=$out/q7265
rm -rf "$dist" "$out/q7265-windows.zip"
mkdir -p "$dist/platforms" "$dist/styles"
cp build-windows/bin/q7265-demo.exe build-windows/bin/q7265-send.exe "$dist/"
# Qt looks for plugins beside the program: the window system, and the style
# that makes the windows look native.
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"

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
echo "windows: $out/q7265-windows.zip ($(du -k "$out/q7265-windows.zip" | cut -f1) KiB):"
(cd "$out" && find q7265 -type f | sort | sed 's/^/  /')
