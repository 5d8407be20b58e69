#!/usr/bin/env bash
# Sets up a fresh machine, builds the optimised Velsor and starts it
# (arguments go to the program).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build-release/velsor "$@"
