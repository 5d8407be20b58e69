#!/bin/sh
# File workspace figures, run by hand (not a test):
#   1. the functions themselves (velsor_fs_bench, a Release build in build-fs/bench-release);
#   2. the same calls through the program's --serve mode, when a program is at hand
#      (VELSOR_BIN=/path/to/velsor, default build-fs/bench-release/velsor if built).
# Targets: decoding >= 0.5 GB/s; listing 10,000 entries < 20 ms; searching 100,000 files < 0.3 s.
set -eu

. "$(dirname "$0")/../serve_bench.sh"
bench_setup fs velsor_fs_bench

echo "== functions"
"$build/src/fs/velsor_fs_bench" "$work/data"

start_serve

data="$work/data"
utf8_ms=$(median_call read_file "{\"path\":\"$data/utf8.md\"}" 9)
head -c 60 "$work/reply" | grep -q '^"# Notes' || { echo "read_file answered: $(head -c 200 "$work/reply")"; exit 1; }
gbk_ms=$(median_call read_file "{\"path\":\"$data/gbk.md\"}" 9)
list_ms=$(median_call list_directory "{\"path\":\"$data/listing\"}" 15)
search_ms=$(median_call search_files "{\"dir\":\"$data/tree\",\"query\":\"no-such-name\"}" 9)
size=$(stat -c %s "$data/utf8.md")
gsize=$(stat -c %s "$data/gbk.md")
awk -v t="$utf8_ms" -v s="$size" 'BEGIN { printf "read_file UTF-8 10 MB         %8.2f ms  %6.2f GB/s (request to full JSON reply)\n", t, s / t / 1e6 }'
awk -v t="$gbk_ms" -v s="$gsize" 'BEGIN { printf "read_file GBK 10 MB           %8.2f ms  %6.2f GB/s (request to full JSON reply)\n", t, s / t / 1e6 }'
printf 'list_directory 10,000 entries %8s ms\n' "$list_ms"
printf 'search_files 100,000 files    %8s ms  (no match: the whole tree)\n' "$search_ms"
