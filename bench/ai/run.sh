#!/bin/sh
# Chat streaming figures, run by hand (not a test): the stream reader alone
# (Release build), then the whole road through --serve.
# Targets: parser >= 100 MB/s; >= 10,000 events/s end to end; memory flat.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench/ai"
cmake -S "$root" -B "$build" -DVELSOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velsor_stream_parse_bench velsor -j"$(nproc)" >/dev/null
"$build/src/ai/engine/velsor_stream_parse_bench"
VELSOR_BIN="$build/velsor" node "$root/bench/ai/stream_bench.mjs" "$@"
