#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) into build-fuzz/
# and runs each for the given number of seconds (default 30): the protocol's
# readers, and the readers of what a phone sends to the staff page. Exits
# non-zero when a fuzzer finds a crash or a broken check; the input that
# did it is left in build-fuzz/fuzz/.
set -euo pipefail
secs="${1:-30}"
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-fuzz"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DBV_FUZZ=ON -DBV_BUILD_GUI=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_protocol fuzz_phone

# fuzz <target> <checked-in seeds>
fuzz() {
  local target="$1" seeds="$2"
  local corpus="$build/fuzz/corpus-$target" log="$build/fuzz/$target.log"
  mkdir -p "$corpus"
  echo "Fuzzing $target for ${secs}s"
  # New inputs go to the first folder; the checked-in seeds are only read.
  # The fuzzer's running chatter goes to a log; on a failure it is shown.
  if "$build/fuzz/$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    local rc=$?
    tail -n 60 "$log"
    echo "$target failed (exit $rc); inputs in $build/fuzz/"
    exit "$rc"
  fi
}
fuzz fuzz_protocol "$top/tests/common/protocol/fuzz/corpus"
fuzz fuzz_phone "$top/tests/server/phone/fuzz/corpus"
