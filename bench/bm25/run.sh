#!/bin/sh
# Workspace index figures, run by hand (not a test):
#   1. the functions themselves (velsor_bm25_bench, a Release build in build-bm25/bench-release):
#      a seeded corpus of 10,000 files, built from the bench's own list; 200 queries, each top 10
#      checked against the bench's reference scorer;
#   2. bm25_init of the corpus (the walk stops at 2,000 files) and bm25_search through --serve
#      (VELSOR_BIN=/path/to/velsor, default build-bm25/bench-release/velsor if built).
# Targets: build CPU <= cat | wc -w over the same files (printed beside it); worst query <= 10 ms;
# resident memory of the index <= 1.5x the text it holds (SQLite FTS5's database printed beside it).
set -eu

. "$(dirname "$0")/../serve_bench.sh"
bench_setup bm25 velsor_bm25_bench

echo "== functions"
"$build/src/bm25/velsor_bm25_bench" "$work/corpus"
echo "== peer"
python3 "$(dirname "$0")/fts5_peer.py" "$work/corpus" "$work/fts5.db"

start_serve

init_ms=$(median_call bm25_init "{\"dir\":\"$work/corpus\"}" 5)
[ "$(cat "$work/reply")" = "null" ] || { echo "bm25_init answered: $(head -c 200 "$work/reply")"; exit 1; }
search_ms=$(median_call bm25_search '{"query":"the index search","topK":10}' 21)
head -c 2 "$work/reply" | grep -q '^\[{' || { echo "bm25_search answered: $(head -c 200 "$work/reply")"; exit 1; }
printf 'bm25_init 2,000 files (walk limit) %8s ms\n' "$init_ms"
printf 'bm25_search 3 terms, top 10       %8s ms  (request to full JSON reply)\n' "$search_ms"
