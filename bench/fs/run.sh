#!/bin/sh
# File workspace figures, run by hand (not a test):
#   1. the functions themselves (velsor_fs_bench, a Release build in build-fs/bench-release);
#   2. the same calls through the program's --serve mode, when a program is at hand
#      (VELSOR_BIN=/path/to/velsor, default build-fs/bench-release/velsor if built).
# Targets: decoding >= 0.5 GB/s; listing 10,000 entries < 20 ms; searching 100,000 files < 0.3 s.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fs/bench-release"
cmake -S "$root" -B "$build" -DVELSOR_BUILD_INTERFACE=OFF -DVELSOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velsor_fs_bench -j8 >/dev/null

work=$(mktemp -d /tmp/velsor-fs-bench-XXXXXX)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "== functions"
"$build/src/fs/velsor_fs_bench" "$work/data"

bin="${VELSOR_BIN:-$build/velsor}"
if [ ! -x "$bin" ]; then
    echo "== serve mode: skipped (no program at $bin; set VELSOR_BIN)"
    exit 0
fi

echo "== through --serve ($bin)"
mkdir -p "$work/appdata"
LOCALAPPDATA="$work/appdata" GSETTINGS_BACKEND=memory "$bin" --serve >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/serve.out" ] && break
    sleep 0.1
done
line=$(head -n 1 "$work/serve.out")
case "$line" in
    "Serving http://"*) ;;
    *) echo "serve mode did not start: $line"; cat "$work/serve.err"; exit 1 ;;
esac
base=$(echo "$line" | sed -E 's|^Serving (http://[^/]+)/\?token=.*$|\1|')
token=$(echo "$line" | sed -E 's|^.*\?token=||')

# median_call NAME JSON-BODY RUNS: the median wall time of one POST /ipc/NAME, in ms.
median_call() {
    for _ in $(seq 1 "$3"); do
        curl -s -o "$work/reply" -w '%{time_total}\n' -H "Authorization: Bearer $token" \
            -H 'Content-Type: application/json' --data-binary "$2" "$base/ipc/$1"
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] * 1000 }'
}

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
