#!/usr/bin/env bash
# Set up and start BellVoice. `./run.sh` starts the front-desk server,
# `./run.sh client` a customer client. Extra arguments go to the program
# (for example `--home DIR`).
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/tools/setup.sh"
bv_install_deps
bv_build "$top"
prog=BellVoiceServer
if [ "${1:-}" = client ]; then prog=BellVoiceClient; shift; fi
exec "$top/build/bin/$prog" "$@"
