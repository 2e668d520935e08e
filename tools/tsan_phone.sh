#!/usr/bin/env bash
# The phone page's suites under ThreadSanitizer, in a build folder of their
# own (build-tsan/): the web server's threads, the desk's thread and the
# sending thread meet in PhoneService, DeskQueue, PhoneSessions, PinStore
# and PhoneWebServer, and the suites drive them with concurrent requests.
# Qt and CivetWeb are not instrumented; tools/tsan.supp names what they do
# on their own that the sanitizer cannot see through.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-tsan"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g" -DCMAKE_C_FLAGS="-fsanitize=thread -g" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "${launcher[@]}" >/dev/null
cmake --build "$build" --target tst_phone_service tst_phone_rules
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/tsan.supp"
"$build/tests/tst_phone_rules"
"$build/tests/tst_phone_service"
