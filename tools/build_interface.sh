#!/usr/bin/env bash
# Rebuilds the interface only when one of its sources is newer than the last
# build, so that an unchanged interface costs a directory walk, not a bundle.
set -euo pipefail
cd "$(dirname "$0")/../interface"
stamp=dist/.velsor-stamp
if [ -f "$stamp" ] && [ -z "$(find src index.html vite.config.ts tsconfig.json package-lock.json public -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  exit 0
fi
npm run build --silent
touch "$stamp"
