#!/usr/bin/env bash
# Installs what the game needs, builds it and starts it from its run directory.
#   scripts/play.sh [game arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
cd build/run
exec ./pitchmoor "$@"
