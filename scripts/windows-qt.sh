#!/bin/sh
# Builds OpenSSL and Qt 6.4.2 (Core, Gui, Widgets, Network with TLS through
# OpenSSL, SerialPort, the windows platform plugin) for x86_64-w64-mingw32
# from Debian's own source packages, once per machine and configuration,
# into a cache outside any build tree. Prints the prefix.
#
#   Q7265_QT_MINGW_CACHE  where the cache lives (default /var/cache/q7265 as
#                         root, else $XDG_CACHE_HOME/q7265)
#   Q7265_QT_SOURCE_DIR   a folder with source trees named as apt-get source
#                         names them (qt6-serialport-6.4.2/), or tarballs that
#                         unpack to them (qt6-serialport-6.4.2.tar.xz), for a
#                         Debian mirror that lacks a source package: a tree is
#                         used instead of fetching, a tarball when fetching fails
#   JOBS                  parallel jobs for the builds (default: nproc)
#
# The prefix is named by a digest of everything that shapes the build (the
# versions, the toolchain, every configure option), so a cache made with
# other options is never taken for this one; the sources are shared.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
qt_version=6.4.2
if [ "$(id -u)" -eq 0 ]; then
    default_cache=/var/cache/q7265
else
    default_cache=${XDG_CACHE_HOME:-$HOME/.cache}/q7265
fi
cache=${Q7265_QT_MINGW_CACHE:-$default_cache}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

# OpenSSL gives Qt's TLS the same backend as on Linux, so --ca restricts
# trust to the given CAs and never falls back on the system's store. Only
# the libraries are built; no legacy provider, which nothing here loads.
openssl_options="mingw64 shared no-tests no-legacy --cross-compile-prefix=$triple- CC=gcc-posix"

# Only what the programs use: no OpenGL (the windows paint with GDI), no
# Direct2D or TUIO platform extras, TLS through OpenSSL alone (linked, so
# the plugin names its DLLs and nothing is looked up at run time); none of
# the widgets, documents and databases the windows never show or read
# (graphics view, dock and MDI areas, calendar, colour and font dialogs,
# undo, PDF, ODF and Markdown, the MIME and public-suffix databases). The
# Debian source has no wintab.h, hence no tablet support. Fonts come from
# GDI, so neither FreeType nor the DirectWrite font database (which Qt builds
# only together with Direct2D). Bundled third-party code throughout, never a
# Linux library found by mistake.
qtbase_options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_pkg_config=OFF -DFEATURE_tabletevent=OFF -DINPUT_opengl=no
    -DFEATURE_direct2d=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_dbus=OFF
    -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_ssl=ON -DFEATURE_openssl=ON -DINPUT_openssl=linked
    -DFEATURE_schannel=OFF -DFEATURE_dtls=OFF -DFEATURE_ocsp=OFF
    -DFEATURE_sctp=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_brotli=OFF
    -DFEATURE_freetype=OFF -DFEATURE_directwrite3=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
    -DFEATURE_mimetype_database=OFF -DFEATURE_topleveldomain=OFF -DFEATURE_publicsuffix_qt=OFF
    -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF -DFEATURE_undoview=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_dockwidget=OFF -DFEATURE_wizard=OFF
    -DFEATURE_calendarwidget=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_fontcombobox=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_commandlinkbutton=OFF -DFEATURE_toolbox=OFF -DFEATURE_columnview=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF"
serialport_options="-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF"

key=$( { echo "$qt_version"; echo "$openssl_options"; echo "$qtbase_options"; echo "$serialport_options"
         cat "$here/cmake/mingw-w64-x86_64.cmake"; } | sha256sum | cut -c1-12)
prefix=$cache/qt6-mingw-$qt_version-$key
work=$cache/work-$key
src=$cache/src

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

log "no cache for this configuration ($prefix): building it"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$src" "$prefix"
start=$(date +%s)

# apt-get source needs deb-src entries; a private apt configuration (its own
# source list, lists and cache) provides them without touching /etc/apt.
fetch_source() {
    package=$1
    apt_dir=$cache/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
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
    # A mirror may lack the newest version's files (a security update's
    # source) and still have an older one's: each listed version in turn.
    for version in $(apt-cache "$@" showsrc "$package" | sed -n 's/^Version: //p'); do
        if (cd "$src" && apt-get "$@" source -q "$package=$version" >&2); then
            rm -f "$src"/*.dsc "$src"/*.tar.*
            return 0
        fi
        log "no source of $package $version on this mirror"
    done
    rm -f "$src"/*.dsc "$src"/*.tar.*
    return 1
}

# src_dir PACKAGE VERSION: its unpacked tree, if there is one.
src_dir() {
    find "$src" ${Q7265_QT_SOURCE_DIR:+"$Q7265_QT_SOURCE_DIR"} -maxdepth 1 -type d -name "$1-$2*" | head -n 1
}

# source_of PACKAGE VERSION: a tree given, else Debian's source, else a
# tarball given; says which when it is not Debian's.
source_of() {
    tree=$(src_dir "$1" "$2")
    if [ -n "$tree" ]; then
        case "$tree" in
            "$src"/*)
                if [ -f "$src/.$1.origin" ]; then
                    log "using $tree for $1, unpacked from $(cat "$src/.$1.origin"), not Debian's source"
                fi ;;
            *) log "using $tree for $1, not Debian's source" ;;
        esac
        echo "$tree"
        return
    fi
    log "fetching Debian's $1 source"
    if ! fetch_source "$1"; then
        tarball=$(find ${Q7265_QT_SOURCE_DIR:+"$Q7265_QT_SOURCE_DIR"} -maxdepth 1 -name "$1-$2*.tar.*" 2>/dev/null | head -n 1)
        if [ -z "$tarball" ]; then
            log "apt-get source $1 failed and no $1-$2 tarball in Q7265_QT_SOURCE_DIR (${Q7265_QT_SOURCE_DIR:-unset})"
            exit 1
        fi
        log "apt-get source $1 failed: using $tarball instead of Debian's source"
        tar -xf "$tarball" -C "$src"
        echo "$tarball" >"$src/.$1.origin"
    fi
    tree=$(src_dir "$1" "$2")
    [ -n "$tree" ] || { log "no $1-$2 tree after unpacking"; exit 1; }
    echo "$tree"
}

# Qt records the toolchain file it was built with; a copy in the cache keeps
# that valid whatever happens to this checkout.
toolchain=$prefix/mingw-w64-x86_64.cmake
cp "$here/cmake/mingw-w64-x86_64.cmake" "$toolchain"

openssl_src=$(source_of openssl 3)
log "building OpenSSL ($(basename "$openssl_src")) with $jobs jobs"
rm -rf "$work/openssl"
cp -a "$openssl_src" "$work/openssl"
# shellcheck disable=SC2086
(cd "$work/openssl" && ./Configure $openssl_options --prefix="$prefix" --libdir=lib >&2 \
    && make -j "$jobs" build_libs >&2 && make install_dev >&2)

log "configuring qtbase"
base_src=$(source_of qt6-base "$qt_version")
# shellcheck disable=SC2086
cmake -G Ninja -S "$base_src" -B "$work/build-qtbase" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DOPENSSL_ROOT_DIR="$prefix" \
    -DOPENSSL_INCLUDE_DIR="$prefix/include" \
    -DLIB_EAY="$prefix/lib/libcrypto.dll.a" \
    -DSSL_EAY="$prefix/lib/libssl.dll.a" \
    $qtbase_options >&2
log "building qtbase with $jobs jobs"
cmake --build "$work/build-qtbase" -j "$jobs" >&2
cmake --install "$work/build-qtbase" >&2

serialport_src=$(source_of qt6-serialport "$qt_version")
log "configuring qtserialport"
# shellcheck disable=SC2086
"$prefix/bin/qt-cmake" -G Ninja -S "$serialport_src" -B "$work/build-qtserialport" $serialport_options >&2
cmake --build "$work/build-qtserialport" -j "$jobs" >&2
cmake --install "$work/build-qtserialport" >&2

touch "$prefix/.complete"
# The sources stay for a rebuild; the object files are of no further use.
rm -rf "$work"
log "OpenSSL and Qt $qt_version for MinGW built in $(( ($(date +%s) - start) / 60 )) min into $prefix"
echo "$prefix"
