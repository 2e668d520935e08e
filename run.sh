#!/usr/bin/env bash
# Set up and start BellVoice. `./run.sh` starts the front-desk server,
# `./run.sh client` a customer client. Extra arguments go to the program
# (for example `--home DIR`). Only the two programs are built.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/tools/setup.sh"
bv_install_deps BV_RUN_PACKAGES BV_BUILD_PACKAGES
bv_configure "$top"
bv_build "$top" BellVoiceServer BellVoiceClient
prog=BellVoiceServer
if [ "${1:-}" = client ]; then prog=BellVoiceClient; shift; fi
exec "$top/build/bin/$prog" "$@"
