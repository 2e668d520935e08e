#!/usr/bin/env bash
# Runs the whole test suite N times in a row (default 10) in build/ while
# `stress` keeps every core busy, and prints each run's result and the
# failures. The tests wait for events and replies, never for the clock, so a
# loaded machine must fail none of them. Build first (./test.sh).
#
# Usage: tools/stress_tests.sh [runs]
set -euo pipefail
runs="${1:-10}"
top="$(cd "$(dirname "$0")/.." && pwd)"
command -v stress >/dev/null || { echo "stress_tests: install stress (apt-get install stress)" >&2; exit 1; }
[ -f "$top/build/CTestTestfile.cmake" ] || { echo "stress_tests: build/ has no tests; run ./test.sh first" >&2; exit 1; }

stress --cpu "$(nproc)" >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
failed=0
for i in $(seq "$runs"); do
  start=$(date +%s)
  log="$top/build/stress-run-$i.log"
  if ctest --test-dir "$top/build" --timeout 600 -j "$(( $(nproc) * 4 ))" >"$log" 2>&1; then
    echo "run $i: passed ($(( $(date +%s) - start )) s)"
  else
    failed=$((failed + 1))
    echo "run $i: FAILED ($(( $(date +%s) - start )) s)"
    grep -E "\*\*\*Failed|\(Failed\)|Timeout" "$log" | tail -n 20 || true
  fi
done
echo "$((runs - failed)) of $runs runs passed under load; each run's output is in build/stress-run-N.log"
[ "$failed" -eq 0 ]
