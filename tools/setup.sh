#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what a fresh Debian 12 lacks, then
# configure and build into build/ (Release). Sourced, not run.
set -euo pipefail

BV_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libsqlite3-dev libsdl2-mixer-dev libxlsxwriter-dev
  python3 python3-xlrd sox libsox-fmt-mp3 lame espeak-ng
  clang-14 libclang-rt-14-dev
  xvfb xauth fonts-wqy-microhei trayer x11-utils
  lintian desktop-file-utils appstream)

bv_install_deps() {
  local missing=()
  for p in "${BV_PACKAGES[@]}"; do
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

bv_build() {
  local top="$1"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build" --parallel "$(nproc)"
}
