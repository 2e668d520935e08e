#!/usr/bin/env bash
# Builds the protocol fuzzer with clang (libFuzzer, ASan, UBSan) into
# build-fuzz/ and runs it for the given number of seconds (default 30).
# Exits non-zero when the fuzzer finds a crash or a broken round trip; the
# input that did it is left in build-fuzz/fuzz/.
set -euo pipefail
secs="${1:-30}"
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-fuzz"
seeds="$top/tests/common/protocol/fuzz/corpus"
corpus="$build/fuzz/corpus"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DBV_FUZZ=ON -DBV_BUILD_GUI=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_protocol

mkdir -p "$corpus"
echo "Fuzzing the protocol for ${secs}s"
# New inputs go to the first folder; the checked-in seeds are only read.
# The fuzzer's running chatter goes to a log; on a failure it is shown.
log="$build/fuzz/fuzz.log"
if "$build/fuzz/fuzz_protocol" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz/" "$corpus" "$seeds" >"$log" 2>&1; then
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
else
  rc=$?
  tail -n 60 "$log"
  echo "fuzz_protocol failed (exit $rc); inputs in $build/fuzz/"
  exit "$rc"
fi
