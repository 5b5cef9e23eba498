#!/bin/sh
# Builds Qt 6.4.2 (Core, Gui, Widgets, Network, SerialPort and the windows
# platform plugin) for x86_64-w64-mingw32 from Debian's own source packages,
# once per machine, into a cache outside any build tree. Prints the prefix.
#
#   Q7265_QT_MINGW_CACHE  where the cache lives (default /var/cache/q7265 as
#                         root, else $XDG_CACHE_HOME/q7265)
#   Q7265_QT_SOURCE_DIR   a folder with unpacked source trees named as
#                         apt-get source names them (qt6-serialport-6.4.2/),
#                         used instead of fetching, for a Debian mirror
#                         that lacks a source package
#   JOBS                  parallel jobs for the Qt build (default: nproc)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
qt_version=6.4.2
if [ "$(id -u)" -eq 0 ]; then
    default_cache=/var/cache/q7265
else
    default_cache=${XDG_CACHE_HOME:-$HOME/.cache}/q7265
fi
cache=${Q7265_QT_MINGW_CACHE:-$default_cache}
prefix=$cache/qt6-mingw-$qt_version
work=$cache/qt6-mingw-$qt_version-work
jobs=${JOBS:-$(nproc)}

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "windows-qt: $*" >&2; }

"$here/scripts/install-deps.sh" windows >&2

host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case "$host_qt" in
    $qt_version*) ;;
    *) log "host Qt tools are $host_qt, need $qt_version"; exit 1 ;;
esac

mkdir -p "$work/src"
start=$(date +%s)

# apt-get source needs deb-src entries; a private apt configuration (its own
# source list, lists and cache) provides them without touching /etc/apt.
fetch_source() {
    package=$1
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
    set -- -o Dir::Etc::sourcelist="$apt_dir/sources.list" \
        -o Dir::Etc::sourceparts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" \
        -o Dir::Cache="$apt_dir/cache"
    # As root apt would hand the download to its own user, who may not write
    # into this cache.
    [ "$(id -u)" -eq 0 ] && set -- "$@" -o APT::Sandbox::User=root
    ls "$apt_dir/lists" | grep -q Sources || apt-get "$@" update -q >&2
    (cd "$work/src" && apt-get "$@" source -q "$package" >&2)
}

src_dir() {
    find "$work/src" ${Q7265_QT_SOURCE_DIR:+"$Q7265_QT_SOURCE_DIR"} -maxdepth 1 -type d -name "$1-$qt_version*" | head -n 1
}

source_of() {
    if [ -z "$(src_dir "$1")" ]; then
        log "fetching Debian's $1 source"
        fetch_source "$1"
    fi
    src_dir "$1"
}

# Qt records the toolchain file it was built with; a copy in the cache keeps
# that valid whatever happens to this checkout.
mkdir -p "$prefix"
toolchain=$cache/mingw-w64-x86_64.cmake
cp "$here/cmake/mingw-w64-x86_64.cmake" "$toolchain"

host_cmake=/usr/lib/x86_64-linux-gnu/cmake

# Only what the programs use: no OpenGL (the windows paint with GDI), no TLS,
# no Direct2D or TUIO platform extras. The Debian source has no wintab.h,
# hence no tablet support. Fonts come from GDI, so neither FreeType nor the
# DirectWrite font database (which Qt builds only together with Direct2D).
# Bundled third-party code throughout, never a Linux library found by mistake.
log "configuring qtbase"
base_src=$(source_of qt6-base)
cmake -G Ninja -S "$base_src" -B "$work/build-qtbase" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_pkg_config=OFF \
    -DFEATURE_tabletevent=OFF \
    -DINPUT_opengl=no \
    -DFEATURE_direct2d=OFF \
    -DFEATURE_tuiotouch=OFF \
    -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF \
    -DFEATURE_testlib=OFF \
    -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF \
    -DFEATURE_ssl=OFF \
    -DFEATURE_schannel=OFF \
    -DFEATURE_freetype=OFF \
    -DFEATURE_directwrite3=OFF \
    -DFEATURE_jpeg=OFF \
    -DFEATURE_gif=OFF \
    -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_png=OFF \
    -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    >&2
log "building qtbase with $jobs jobs"
cmake --build "$work/build-qtbase" -j "$jobs" >&2
cmake --install "$work/build-qtbase" >&2

serialport_src=$(source_of qt6-serialport)
log "configuring qtserialport"
"$prefix/bin/qt-cmake" -G Ninja -S "$serialport_src" -B "$work/build-qtserialport" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
    >&2
cmake --build "$work/build-qtserialport" -j "$jobs" >&2
cmake --install "$work/build-qtserialport" >&2

touch "$prefix/.complete"
# The sources stay for a rebuild; the object files are of no further use.
rm -rf "$work/build-qtbase" "$work/build-qtserialport"
log "Qt $qt_version for MinGW built in $(( ($(date +%s) - start) / 60 )) min into $prefix"
echo "$prefix"
