#!/bin/sh
# git_status memory figure, run by hand (not a test): a repository whose index
# holds ENTRIES long paths that are all missing from the work tree, one
# git_status through --serve, and the program's peak RSS growth over the size
# of git's porcelain output. The peak is reset (clear_refs) just before the call.
#   VELSOR_BIN=build/velsor sh bench/git/status_memory.sh [ENTRIES]   (default 200000)
set -eu

. "$(dirname "$0")/../serve_bench.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
work=$(mktemp -d /tmp/velsor-git-bench-XXXXXX)
server_pid=""
trap bench_cleanup EXIT INT TERM
entries=${1:-200000}

repo="$work/repo"
git init -q "$repo"
blob=$(git -C "$repo" hash-object -w --stdin </dev/null)
awk -v n="$entries" -v blob="$blob" 'BEGIN {
    for (i = 0; i < n; i++)
        printf "100644 %s\tnotes/archive-of-long-folder-names/section-%04d/a-rather-long-document-name-%07d.md\n", blob, i % 1000, i
}' | git -C "$repo" update-index --add --index-info
out_bytes=$(git -C "$repo" status --porcelain=v1 | wc -c)

start_serve
kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$server_pid/status"; }
# One small call first, so the figure is the status and not the first call's set-up.
curl -s -o /dev/null -H "Authorization: Bearer $token" --data-binary "{\"cwd\":\"$work\"}" "$base/ipc/git_status"
before=$(kib VmRSS)
echo 5 >"/proc/$server_pid/clear_refs"
ms=$(median_call git_status "{\"cwd\":\"$repo\"}" 1)
peak=$(kib VmHWM)
reply=$(wc -c <"$work/reply")
head -c 40 "$work/reply" | grep -q '^{"is_repo":true' || { echo "git_status answered: $(head -c 200 "$work/reply")"; exit 1; }
awk -v n="$entries" -v o="$out_bytes" -v r="$reply" -v b="$before" -v p="$peak" -v t="$ms" 'BEGIN {
    g = (p - b) * 1024
    printf "git_status, %d missing paths: git output %.1f MB, reply %.1f MB, %.0f ms\n", n, o / 1e6, r / 1e6, t
    printf "peak RSS growth %.1f MiB = %.1f x git output\n", g / 1048576, g / o
}'
