#!/usr/bin/env bash
# Set up, build everything (the tests and the benchmarks too, so that they
# keep compiling) and run every test (ctest), then a short fuzzing run.
# BV_WARNINGS_AS_ERRORS=ON (as CI sets it) fails the build on any warning;
# unset, the build folder keeps what it was configured with.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/tools/setup.sh"
bv_install_deps BV_RUN_PACKAGES BV_BUILD_PACKAGES BV_TEST_PACKAGES
bv_configure "$top" -DBUILD_TESTING=ON -DBV_BUILD_BENCH=ON \
  ${BV_WARNINGS_AS_ERRORS:+-DBV_WARNINGS_AS_ERRORS="$BV_WARNINGS_AS_ERRORS"}
bv_build "$top"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
# Most tests spend their time waiting for replies and timers, not on a core:
# four at a time per core keeps the cores busy without making any test wait
# on another (they answer to events, never to the clock); sixteen at most,
# for the memory of a big machine.
jobs=$(( $(nproc) * 4 ))
[ "$jobs" -gt 16 ] && jobs=16
ctest --test-dir "$top/build" --output-on-failure --timeout 600 -j "$jobs"
if [ -x "$top/tools/fuzz.sh" ] && command -v clang++-14 >/dev/null; then
  "$top/tools/fuzz.sh" 30
fi
