#!/usr/bin/env bash
# The staff's phone page as a phone shows it (390x844 CSS pixels, twice
# as many device pixels), with calls and orders of two machines listed:
# runs the browser test (tests/browser: the real desk program, raw
# machines, headless Chromium), which saves the list page at its last step
# to docs/screenshots/phone.png.
#
# Needs what ./test.sh installs (tools/setup.sh: chromium, nodejs, npm,
# fonts-wqy-microhei) and a configured build/ (./test.sh or ./run.sh).
# Usage: tools/screenshot_phone.sh [output.png]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$top/docs/screenshots/phone.png}")"
[ -f "$top/build/CMakeCache.txt" ] || { echo "no build folder: run ./test.sh first"; exit 1; }
source "$top/tools/setup.sh"
bv_configure "$top" -DBUILD_TESTING=ON
bv_build "$top" BellVoiceServer tst_browser_phone
mkdir -p "$(dirname "$out")"
rm -f "$out"
BV_PHONE_SCREENSHOT="$out" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  ctest --test-dir "$top/build" -R '^(browser_npm_ci|tst_browser_phone)$' --output-on-failure
[ -s "$out" ] || { echo "no screenshot was saved"; exit 1; }
echo "saved $out"
