#!/bin/sh
# The assistant tools' figures, run by hand (not a test), in a Release build.
# Targets: grep_files within 1.2x of ripgrep -j1 on the same folder (apt-get
# install ripgrep), bounded memory over one 256 MB line; grep_files over 10,000 files / 200 MB without a hit <= 1 s; diff_files
# of two 10,000-line files <= 1 s with a peak <= 250 MB; run_shell of 1 GB of
# output with bounded memory; the shell rating of a git look <= 1.2x the look
# run by git itself + 20 ms at 100 and 100,000 commits; head -5 / ls -la of a
# 1 GB file rated and run <= 50 ms; grep_files over many small files.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-ai-tools/bench-release"
cmake -S "$root" -B "$build" -DVELSOR_BUILD_INTERFACE=OFF -DVELSOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velsor_ai_tools_bench velsor_grep_bench -j3 >/dev/null

work=$(mktemp -d /tmp/velsor-tools-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
# Each figure in a process of its own, so that one peak does not hide another.
for part in grep diff shell gitlook bigfile smallfiles door; do
    "$build/src/ai/tools/velsor_ai_tools_bench" "$work" "$part"
done
"$build/src/ai/tools/velsor_grep_bench" "$work"
