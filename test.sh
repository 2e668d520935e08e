#!/usr/bin/env bash
# Set up, build and run every test (ctest), then a short fuzzing run when
# clang is present.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/tools/setup.sh"
bv_install_deps
bv_build "$top"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$top/build" --output-on-failure --timeout 600 -j "$(nproc)"
if [ -x "$top/tools/fuzz.sh" ] && command -v clang++-14 >/dev/null; then
  "$top/tools/fuzz.sh" 30
fi
