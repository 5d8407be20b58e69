#!/usr/bin/env bash
# The terminal beside xterm and kitty (Debian's, installed here when missing),
# under a private Xvfb: key → echo latency and output throughput, min, median
# and max of each and the ratio of the medians. See compare.mjs.
#   bash bench/terminal/run.sh [build/velsor] [rounds] [keys per round] [megabytes] [seq count]
# BENCH_CPUS (default 0,1) names the cores every side is pinned to.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
for p in xterm kitty xvfb xauth xdotool libx11-dev libxext-dev libxtst-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bench: installing ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cc -O2 -o "$out/echo_probe" bench/terminal/echo_probe.c -lX11 -lXext -lXtst
xvfb-run -a -s "-screen 0 2400x1100x24 -nolisten tcp" node bench/terminal/compare.mjs "$out/echo_probe" "$@"
