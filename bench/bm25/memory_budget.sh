#!/bin/sh
# The workspace index's memory, run by hand (not a test): a folder of FILES files (default 2,000, the
# walk's limit) of 512 KB of distinct ids each, the worst case for an index of terms, indexed twice
# through --serve (opening the folder, then opening it again), for each program given:
#   VELSOR_BIN=/path/to/velsor [VELSOR_BEFORE_BIN=/path/to/older/velsor] sh bench/bm25/memory_budget.sh [FILES]
# Prints the server's peak resident memory (VmHWM) after each bm25_init, what it holds after the
# second, and bm25_init's answer (null, or how far the index got before its memory budget).
# Mind the machine: without a budget the index takes about 3 GB per 1,000 such files, twice that
# while a second build runs beside the first.
set -eu

files=${1:-2000}
work=$(mktemp -d /tmp/velsor-index-memory-XXXXXX)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "== corpus: $files files of 512 KB of distinct ids"
python3 - "$work/corpus" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
next_id = 0
for f in range(count):
    words = []
    size = 0
    while size < 524_000:
        word = f"id{next_id:010x}"
        next_id += 1
        words.append(word)
        size += len(word) + 1
    lines = [" ".join(words[i:i + 10]) for i in range(0, len(words), 10)]
    with open(os.path.join(root, f"f{f:05d}.md"), "w") as out:
        out.write("\n".join(lines)[:524_000] + "\n")
PY

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$server_pid/status"; }

measure() {
    label=$1 bin=$2
    mkdir -p "$work/appdata-$label"
    LOCALAPPDATA="$work/appdata-$label" HOME="$work/appdata-$label" GSETTINGS_BACKEND=memory "$bin" --serve \
        >"$work/serve.out" 2>"$work/serve.err" &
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
    echo "== $label ($bin), resident at start $(($(kib VmRSS) / 1024)) MiB"
    for round in 1 2; do
        start=$(date +%s.%N)
        answer=$(curl -s --max-time 3600 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
            --data-binary "{\"dir\":\"$work/corpus\"}" "$base/ipc/bm25_init")
        end=$(date +%s.%N)
        printf '  bm25_init %d: %6.1f s, peak %6d MiB, answer %s\n' "$round" "$(echo "$end - $start" | bc)" \
            "$(($(kib VmHWM) / 1024))" "$(echo "$answer" | head -c 160)"
    done
    echo "  held after the second: $(($(kib VmRSS) / 1024)) MiB"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

if [ -n "${VELSOR_BEFORE_BIN:-}" ]; then measure before "$VELSOR_BEFORE_BIN"; fi
measure after "${VELSOR_BIN:?set VELSOR_BIN to the program to measure}"
