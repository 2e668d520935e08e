#!/usr/bin/env bash
# Builds BellVoice for 64-bit Windows on Debian 12, from the Debian archive
# alone: MinGW-w64 (posix threads) and the source packages of Qt base,
# SQLite, SDL2, SDL2_mixer, zlib and libxlsxwriter, and of CivetWeb for the
# staff's phone page.
#
# 1. The libraries are built once into a cache folder outside the checkout
#    (BV_WIN_CACHE, by default ~/.cache/bellvoice-win) and reused by every
#    later run (about a second); the cache records what it was built from and
#    starts again when a source's Debian version, the compiler or this recipe
#    changes. A machine without the cache rebuilds it: about 45 minutes on
#    two cores, nearly all of it Qt. An interrupted Qt build is
#    taken up where it stopped. CivetWeb, the phone page's web server, is
#    an addition to that cache with a key of its own (its recipe, its
#    source's version and the base's key): a cache made before it only
#    gains it (seconds), and it is built again only when its source changes
#    or the base was rebuilt. Every desk has the phone page, so an archive
#    without CivetWeb's source stops the script before anything is built.
# 2. The two programs, the suites that run under Wine and the order probe of
#    the system tests go to build-win/ (programs, DLLs and Qt's plugins in
#    build-win/bin/), and the two installers to
#    build-win/bellvoice-{server,client}-<version>-win64.exe.
#
# Usage: tools/windows/build.sh        (then tools/windows/test.sh)
set -euo pipefail

top="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${BV_WIN_CACHE:-$HOME/.cache/bellvoice-win}"
jobs="$(( $(nproc) + 1 ))"
triple=x86_64-w64-mingw32
# Bump when the way a library is built changes: the cache is rebuilt.
recipe=1
# Bump when the way CivetWeb is built changes: only it is rebuilt.
civetweb_recipe=1

# ---- packages of the build machine ------------------------------------------
host_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 libwine-dev tcl nsis
  cmake ninja-build pkg-config dpkg-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev)

install_host_packages() {
  local missing=() p
  for p in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages. Run as root:"
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ---- source packages ----------------------------------------------------------
# The base: what cache_key covers. A name added here rebuilds every cache,
# Qt included; CivetWeb (civetweb_key) therefore stands apart.
sources=(qt6-base sqlite3 libsdl2 libsdl2-mixer zlib libxlsxwriter)

# apt-get source needs deb-src lines; they are added for the download only
# and the machine's list is put back as it was, whatever happens.
list=/etc/apt/sources.list.d/debian.sources
restore_list() {
  if [ -n "${saved_list:-}" ]; then
    cp "$saved_list" "$list"
    rm -f "$saved_list"
    saved_list=
    apt-get update -qq || true
  fi
}
trap restore_list EXIT

# Each package unpacked into <dir>/<package>/ (a folder per package, so
# later steps find it by name). A version the mirror lacks is skipped for
# the next one it lists; a package none of whose versions is complete there
# is only reported, and the caller decides whether it can do without.
# fetch_sources <dir> <package>...
fetch_sources() {
  local dir="$1" missing=() s
  shift
  mkdir -p "$dir"
  for s in "$@"; do
    [ -d "$dir/$s" ] || missing+=("$s")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  saved_list="$(mktemp)"
  cp "$list" "$saved_list"
  sed -i 's/^Types: deb$/Types: deb deb-src/' "$list"
  apt-get update -qq
  local work version got
  for s in "${missing[@]}"; do
    work="$(mktemp -d "$dir/.fetch-XXXXXX")"
    got=
    for version in $(apt-cache showsrc "$s" | awk '/^Version:/{print $2}'); do
      if (cd "$work" && apt-get source -qq --download-only "$s=$version" >/dev/null 2>&1); then
        got="$version"
        break
      fi
      rm -f "$work"/*
    done
    if [ -z "$got" ]; then
      rm -rf "$work"
      echo "tools/windows/build.sh: the archive has no complete source of $s" >&2
      continue
    fi
    (cd "$work" && dpkg-source -x --no-check ./*.dsc "$dir/$s" >/dev/null)
    rm -rf "$work"
    echo "source: $s $got"
  done
  restore_list
}

# have_sources <package>...: whether each one was fetched.
have_sources() {
  local s
  for s in "$@"; do
    [ -d "$cache/src/$s" ] || return 1
  done
}

# ---- the cross tool chain ---------------------------------------------------
write_toolchain() {
  cat >"$1" <<EOT
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $2)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# ctest runs the Windows test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR $(command -v wine64 || echo /usr/lib/wine/wine64))
EOT
}

# ---- Qt ---------------------------------------------------------------------
# Debian's "+dfsg" source leaves out two bundled folders, and its Windows
# platform plugin refers to the DirectWrite font database that Direct2D
# brings: three fix-ups before configuring.
qt_fixups() {
  local qt="$1" src="$2"
  if [ ! -f "$qt/src/3rdparty/sqlite/sqlite3.c" ]; then
    mkdir -p "$qt/src/3rdparty/sqlite"
    sqlite_amalgamation "$src/sqlite3" "$qt/src/3rdparty/sqlite"
  fi
  if [ ! -f "$qt/src/3rdparty/wintab/wintab.h" ]; then
    mkdir -p "$qt/src/3rdparty/wintab"
    local wine=/usr/include/wine/wine/windows
    for h in wintab pktdef; do
      cat >"$qt/src/3rdparty/wintab/$h.h" <<EOT
/* Wine's $h.h (LGPL) with the Wine-only macros it expects. */
#pragma once
#include <windows.h>
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(func) func##W
#else
#define WINELIB_NAME_AW(func) func##A
#endif
#endif
#ifndef API
#define API WINAPI
#endif
#include "$wine/$h.h"
EOT
    done
  fi
  # The DirectWrite font database and font engine are built only with
  # Direct2D, but the platform plugin and the print engine refer to them.
  local f
  for f in src/plugins/platforms/windows/qwindowsintegration.cpp \
           src/printsupport/platform/windows/qprintengine_win.cpp; do
    grep -q "bellvoice: direct2d guard" "$qt/$f" && continue
    sed -i -E 's|^#if QT_CONFIG\((directwrite3?)\)$|#if QT_CONFIG(\1) \&\& QT_CONFIG(direct2d) // bellvoice: direct2d guard|' "$qt/$f"
  done
}

# sqlite3.c, sqlite3.h and sqlite3ext.h from Debian's sqlite3 source.
sqlite_amalgamation() {
  local src="$1" out="$2"
  if [ ! -f "$src/sqlite3.c" ]; then
    (cd "$src" && ./configure -q >/dev/null && make -s sqlite3.c >/dev/null)
  fi
  cp "$src/sqlite3.c" "$src/sqlite3.h" "$src/sqlite3ext.h" "$out/"
}

# Test is kept: the protocol tests run in the Windows build too.
build_qt() {
  local prefix="$1" src="$2" work="$3"
  [ -f "$prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && return 0
  local qt="$src/qt6-base"
  qt_fixups "$qt" "$src"
  # An interrupted build is taken up where it stopped.
  [ -f "$work/qtbase/build.ninja" ] || { rm -rf "$work/qtbase" && mkdir -p "$work/qtbase" && (cd "$work/qtbase" && "$qt/configure" -prefix "$prefix" -release -xplatform win32-g++ \
    -qt-host-path /usr -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-fontconfig -no-pkg-config \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
    -no-zstd -no-openssl -sql-sqlite -qt-sqlite -no-sql-mysql -no-sql-psql -no-sql-odbc \
    -no-feature-concurrent -no-feature-xml -no-feature-androiddeployqt \
    -no-feature-direct2d -no-feature-vulkan -no-feature-brotli \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/qtbase-configure.log" 2>&1) \
    || { tail -n 40 "$work/qtbase-configure.log"; rm -rf "$work/qtbase"; exit 1; }; }
  cmake --build "$work/qtbase" --parallel "$jobs" >"$work/qtbase-build.log" 2>&1 \
    || { grep -B2 -A12 -m 5 "FAILED" "$work/qtbase-build.log" | head -n 80; exit 1; }
  cmake --install "$work/qtbase" >/dev/null
  rm -rf "$work/qtbase"
}

# ---- the other libraries ----------------------------------------------------
# cmake_lib <name> <source> [cmake options...]: configure, build and install
# a CMake project into the prefix with the cross tool chain.
cmake_lib() {
  local name="$1" srcdir="$2"; shift 2
  rm -rf "$work/$name"
  cmake -S "$srcdir" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$work/$name-configure.log" 2>&1 \
    || { tail -n 40 "$work/$name-configure.log"; exit 1; }
  cmake --build "$work/$name" --parallel "$jobs" >"$work/$name-build.log" 2>&1 \
    || { grep -B2 -A12 -m 5 "FAILED" "$work/$name-build.log" | head -n 80; exit 1; }
  cmake --install "$work/$name" >/dev/null
  # What was installed, for a library that is replaced on its own.
  cp "$work/$name/install_manifest.txt" "$work/$name.files"
  rm -rf "$work/$name"
}

build_zlib() {
  [ -f "$prefix/lib/libzlib.dll.a" ] || [ -f "$prefix/lib/libz.dll.a" ] && return 0
  # Debian's source leaves out the Windows folder; its resource script only
  # carries the DLL's version text.
  if [ ! -f "$cache/src/zlib/win32/zlib1.rc" ]; then
    mkdir -p "$cache/src/zlib/win32"
    printf '%s\n' '// The DLL'"'"'s version, in place of the script Debian'"'"'s source leaves out.' \
      '1 VERSIONINFO' 'FILEVERSION 1,2,13,0' 'PRODUCTVERSION 1,2,13,0' 'BEGIN' 'END' \
      >"$cache/src/zlib/win32/zlib1.rc"
  fi
  cmake_lib zlib "$cache/src/zlib"
}

# libxlsxwriter's pkg-config file links "-lz": the MinGW name of zlib's
# import library, which zlib's own build calls libzlib.dll.a.
zlib_link_name() {
  [ -f "$prefix/lib/libz.dll.a" ] || cp "$prefix/lib/libzlib.dll.a" "$prefix/lib/libz.dll.a"
}

build_sdl() {
  [ -f "$prefix/lib/pkgconfig/sdl2.pc" ] || cmake_lib sdl2 "$cache/src/libsdl2" \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
  # WAVE for the clips, MP3 (built-in decoder) and Ogg Vorbis (stb) for the
  # music; the codecs Debian's source does not carry stay off.
  [ -f "$prefix/lib/pkgconfig/SDL2_mixer.pc" ] || cmake_lib sdl2-mixer "$cache/src/libsdl2-mixer" \
    -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF
}

build_xlsxwriter() {
  [ -f "$prefix/lib/pkgconfig/xlsxwriter.pc" ] && return 0
  cmake_lib xlsxwriter "$cache/src/libxlsxwriter" -DBUILD_SHARED_LIBS=ON -DUSE_STANDARD_TMPFILE=ON
}

# SQLite as the programs link it: one DLL from the amalgamation, with a
# pkg-config file like Debian's.
build_sqlite() {
  [ -f "$prefix/lib/pkgconfig/sqlite3.pc" ] && return 0
  local out="$work/sqlite"
  rm -rf "$out" && mkdir -p "$out"
  sqlite_amalgamation "$cache/src/sqlite3" "$out"
  "$triple-gcc-posix" -O2 -shared -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -o "$out/libsqlite3-0.dll" -Wl,--out-implib,"$out/libsqlite3.dll.a" "$out/sqlite3.c"
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$out/libsqlite3-0.dll" "$prefix/bin/"
  cp "$out/libsqlite3.dll.a" "$prefix/lib/"
  cp "$out/sqlite3.h" "$out/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOT
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: 3.40.1
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOT
  rm -rf "$out"
}

# The phone page's web server: one DLL (libcivetweb.dll) with WebSocket
# support and nothing the page does not use (no TLS, Lua, Duktape, CGI,
# server program, C++ wrapper or tests). Debian's "+dfsg" source leaves out
# only what those would need. CivetWeb's own search for Winsock reads the
# compiler's search folders as one path and finds nothing on this machine,
# so the library is named to it. A new version's files replace the old
# ones rather than lying over them.
build_civetweb() {
  local list="$prefix/.bellvoice-civetweb-files"
  if [ -f "$list" ]; then
    xargs -r -d '\n' rm -f <"$list"
    rm -f "$list"
  fi
  cmake_lib civetweb "$cache/src/civetweb" -DBUILD_SHARED_LIBS=ON \
    -DCIVETWEB_ENABLE_WEBSOCKETS=ON -DCIVETWEB_ENABLE_SSL=OFF -DCIVETWEB_ENABLE_LUA=OFF \
    -DCIVETWEB_ENABLE_DUKTAPE=OFF -DCIVETWEB_DISABLE_CGI=ON -DCIVETWEB_ENABLE_CXX=OFF \
    -DCIVETWEB_ENABLE_SERVER_EXECUTABLE=OFF -DCIVETWEB_INSTALL_EXECUTABLE=OFF \
    -DCIVETWEB_BUILD_TESTING=OFF \
    -DWINSOCK_LIBRARIES="/usr/$triple/lib/libws2_32.a" -DWINSOCK_INCLUDE_DIRS="/usr/$triple/include"
  mv "$work/civetweb.files" "$list"
}

# What CivetWeb was built from: its recipe, its source's version, and the
# base it was built into.
civetweb_key() {
  {
    echo "civetweb recipe $civetweb_recipe"
    echo "base $1"
    echo "civetweb $(dpkg-parsechangelog -l "$cache/src/civetweb/debian/changelog" -S Version)"
  } | sha1sum | cut -c1-12
}

# What the cache was built from: this recipe, the versions of the sources
# and the compiler.
cache_key() {
  local s
  {
    echo "recipe $recipe"
    for s in "${sources[@]}"; do
      echo "$s $(dpkg-parsechangelog -l "$cache/src/$s/debian/changelog" -S Version)"
    done
    "$triple-g++-posix" -dumpversion
  } | sha1sum | cut -c1-12
}

# ---- the programs ----------------------------------------------------------
# The pictures are rendered by a program for this machine, built first from
# the checkout's tools/svgtopng.
build_programs() {
  local out="$top/build-win" host="$top/build-win/host"
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$top"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$top/tools/svgtopng" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build "$host" >/dev/null
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake -S "$top" -B "$out" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBV_SVG_TO_PNG="$host/tools/bv_svg_to_png" -DBUILD_TESTING=ON \
    ${BV_WARNINGS_AS_ERRORS:+-DBV_WARNINGS_AS_ERRORS="$BV_WARNINGS_AS_ERRORS"} \
    "${launcher[@]}" >"$out.configure.log" 2>&1 \
    || { tail -n 40 "$out.configure.log"; exit 1; }
  rm -f "$out.configure.log"
  cmake --build "$out" --parallel "$(( 2 * $(nproc) ))"
  cmake --build "$out" --target bv_windows_installers
}

echo "tools/windows/build.sh: libraries (cache $cache)"
install_host_packages
fetch_sources "$cache/src" "${sources[@]}" civetweb
have_sources "${sources[@]}" || exit 1
# Said before the 45 minutes of a base build rather than after them.
if ! have_sources civetweb; then
  echo "tools/windows/build.sh: without CivetWeb's source the desk cannot serve its phone page; the Windows build stops here" >&2
  exit 1
fi
prefix="$cache/prefix-$recipe"
# Libraries built from other sources (a new Debian revision, another
# compiler) are not mixed with these: the prefix starts again.
key="$(cache_key)"
if [ -f "$prefix/.bellvoice-key" ] && [ "$(cat "$prefix/.bellvoice-key")" != "$key" ]; then
  echo "the sources changed since the cache was built: rebuilding it"
  rm -rf "$prefix"
fi
work="$cache/work"
mkdir -p "$prefix" "$work"
write_toolchain "$cache/toolchain.cmake" "$prefix"
start=$(date +%s)
build_qt "$prefix" "$cache/src" "$work"
build_zlib
zlib_link_name
build_sqlite
build_sdl
build_xlsxwriter
echo "$key" >"$prefix/.bellvoice-key"
echo "libraries for Windows in $prefix ($(( $(date +%s) - start )) s)"

# A rebuilt base took CivetWeb with it (the prefix started again), and its
# key names the base's, so either way it follows.
civetweb_start=$(date +%s)
ckey="$(civetweb_key "$key")"
if [ "$(cat "$prefix/.bellvoice-civetweb-key" 2>/dev/null)" != "$ckey" ]; then
  rm -f "$prefix/.bellvoice-civetweb-key"
  build_civetweb
  echo "$ckey" >"$prefix/.bellvoice-civetweb-key"
  echo "CivetWeb for Windows in $prefix ($(( $(date +%s) - civetweb_start )) s)"
fi
# A cache that once held Qt WebSockets and Qt HTTP Server, which the phone
# page was built on before CivetWeb, drops them.
if [ -f "$prefix/.bellvoice-modules-files" ]; then
  xargs -r -d '\n' rm -f <"$prefix/.bellvoice-modules-files"
  rm -f "$prefix/.bellvoice-modules-files" "$prefix/.bellvoice-modules-key"
fi

start=$(date +%s)
build_programs
echo "programs and installers for Windows in $top/build-win ($(( $(date +%s) - start )) s):"
ls -l "$top"/build-win/bin/*.exe "$top"/build-win/bellvoice-*-win64.exe
