#!/bin/sh
# A free loop while a big body is handled, run by hand (not a test), through
# --serve (VELSOR_BIN=/path/to/velsor, default build-shell/bench-release/velsor):
# a save_file of a 47 MB document is sent, and while it runs a tiny call
# (plugin:app|version, answered by the shell itself) is timed again and again.
# The figure is the slowest tiny call seen while the save was in flight, beside
# the save's own time and a tiny call on an idle program (the anchor).
# Target: every tiny call within 50 ms.
set -eu

. "$(dirname "$0")/../serve_bench.sh"
if [ -n "${VELSOR_BIN:-}" ]; then
    work=$(mktemp -d /tmp/velsor-shell-bench-XXXXXX)
    server_pid=""
    trap bench_cleanup EXIT INT TERM
else
    bench_setup shell velsor
fi
start_serve

auth="Authorization: Bearer $token"
tiny() {
    curl -s -o /dev/null -w '%{time_total}\n' -H "$auth" -H 'Content-Type: application/json' --data-binary '{}' \
        "$base/ipc/plugin%3Aapp%7Cversion"
}

idle_ms=$(for _ in $(seq 1 21); do tiny; done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] * 1000 }')

# 47 MB of document text in one JSON string.
python3 - "$work/save.json" "$work/big.md" <<'PY'
import json, sys
line = "The quick brown fox jumps over the lazy dog, 0123456789 and more words.\n"
text = line * (47 * 1024 * 1024 // len(line))
with open(sys.argv[1], "w") as out:
    json.dump({"path": sys.argv[2], "content": text}, out)
PY
: > "$work/big.md"

curl -s -o "$work/save.reply" -w '%{time_total}\n' -H "$auth" -H 'Content-Type: application/json' \
    --data-binary "@$work/save.json" "$base/ipc/save_file" > "$work/save.time" &
save_pid=$!
# Tiny calls for as long as the save is in flight.
: > "$work/tiny.times"
while kill -0 "$save_pid" 2>/dev/null; do tiny >> "$work/tiny.times"; done
wait "$save_pid"
[ "$(cat "$work/save.reply")" = "null" ] || { echo "save_file answered: $(head -c 200 "$work/save.reply")"; exit 1; }

save_ms=$(awk '{ printf "%.0f", $1 * 1000 }' "$work/save.time")
count=$(wc -l < "$work/tiny.times")
worst_ms=$(sort -n "$work/tiny.times" | tail -n 1 | awk '{ printf "%.1f", $1 * 1000 }')
median_ms=$(sort -n "$work/tiny.times" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] * 1000 }')
echo "save_file of 47 MB: ${save_ms} ms (request to reply)"
echo "tiny call during the save: ${count} calls, median ${median_ms} ms, worst ${worst_ms} ms (target <= 50 ms)"
echo "tiny call on the idle program: median ${idle_ms} ms  [anchor]"
echo "load: $(uptime | sed 's/.*load average: //')"
