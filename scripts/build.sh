#!/usr/bin/env bash
# Builds the interface and the program. Without arguments: the optimised
# program alone, without debug information or tests, into build-release/velsor.
# With the argument "tests": the program with debug information, every C++ test
# and velsor-automation (the same program linked to accept --automation, for the
# window tests), into build/ (where ctest and the browser tests look).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = tests ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSOR_BUILD_TESTS=ON -DVELSOR_AUTOMATION=ON >/dev/null
  cmake --build build -j"$jobs"
else
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELSOR_BUILD_TESTS=OFF -DVELSOR_AUTOMATION=OFF >/dev/null
  cmake --build build-release --target velsor -j"$jobs"
fi
