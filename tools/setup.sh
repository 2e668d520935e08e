#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what a fresh Debian 12 lacks, then
# configure and build into build/ (Release). Sourced, not run.
set -euo pipefail

# What the two programs need to run: Qt's widgets with the X11 platform
# plugin, Qt's printing (the desk's shift report), CivetWeb (the staff's
# phone page: HTTP and WebSocket), SQLite, SDL2_mixer, libxlsxwriter, and a
# font with Chinese characters (every text of the programs is Chinese) and
# Qt's own Chinese translations (its file, colour and print dialogs; the
# Windows build ships them from here too).
BV_RUN_PACKAGES=(libqt6widgets6 libqt6network6 libqt6printsupport6 qt6-qpa-plugins qt6-translations-l10n
  libcivetweb1
  libsqlite3-0 libsdl2-mixer-2.0-0 libxlsxwriter4 fonts-wqy-microhei)

# What building needs: the tool chain, the libraries' headers (Qt
# PrintSupport's are part of qt6-base-dev), the compiler cache that keeps
# rebuilds short, and dpkg-shlibdeps (dpkg-dev) with file for the
# packages' dependencies.
BV_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache dpkg-dev file
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libcivetweb-dev
  libsqlite3-dev libsdl2-mixer-dev libxlsxwriter-dev)

# What testing needs: the .xls reader, pdftotext (poppler-utils) for the
# PDF reports, lame for MP3 music, the fuzzing compiler, the package
# validators, a virtual X display with a tray and the window tools for the
# screenshots, and for the phone page's browser test Chromium with Node (its
# driver, puppeteer-core, comes from npm into the build folder:
# tests/browser).
BV_TEST_PACKAGES=(python3 python3-xlrd poppler-utils lame
  clang-14 libclang-rt-14-dev
  lintian desktop-file-utils appstream
  xvfb xauth trayer x11-utils
  chromium nodejs)
# Debian's npm, unless the Node installed already brings its own.
command -v npm >/dev/null || BV_TEST_PACKAGES+=(npm)

# bv_install_deps <list names...>: e.g. bv_install_deps BV_RUN_PACKAGES BV_BUILD_PACKAGES
bv_install_deps() {
  local wanted=() missing=() list p
  for list in "$@"; do
    local -n names="$list"
    wanted+=("${names[@]}")
    unset -n names
  done
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run as root:"
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# bv_configure <top> [cmake options...]: Release with Ninja into build/,
# through the compiler cache. The cache's base folder is the checkout, so a
# second clone of the tree reuses what the first one compiled.
bv_configure() {
  local top="$1"; shift
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$top"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
}

# bv_build <top> [targets...]: everything configured, or the targets named.
bv_build() {
  local top="$1"; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  # Two jobs a core: while one waits on the disk or on moc, the other
  # compiles.
  cmake --build "$top/build" --parallel "$(( $(nproc) * 2 ))" "${targets[@]}"
}
