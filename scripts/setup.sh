#!/usr/bin/env bash
# Installs what building and running Velsor needs on Debian 12: the system
# packages (when missing) and the interface's npm packages from the lock file.
# With the argument "tests" it adds what the tests need: the browser, the X
# server and the window driver, the image and PDF tools, the fonts the page
# tests draw, the keyring, Python for the test peers, and the MCP test peers.
set -euo pipefail
cd "$(dirname "$0")/.."

program_packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev libcurl4-openssl-dev libbrotli-dev
  libarchive-dev libssl-dev libfmt-dev libicu-dev libsecret-1-dev
  nodejs npm
)
test_packages=(
  libgtest-dev
  gnome-keyring dbus openssl python3 python3-pip-whl
  xvfb xauth chromium webkit2gtk-driver xdotool imagemagick poppler-utils
  fonts-wqy-microhei fonts-noto-color-emoji
)
packages=("${program_packages[@]}")
with_tests=no
if [ "${1:-}" = tests ]; then with_tests=yes; packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine may bring its own Node.js; Debian's is only a fallback.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -d interface/node_modules ] || [ interface/package-lock.json -nt interface/node_modules/.package-lock.json ]; then
  echo "setup: installing the interface's npm packages"
  (cd interface && npm ci --no-audit --no-fund --loglevel=error)
fi

[ "$with_tests" = yes ] || exit 0

# The real MCP servers the MCP tests start, pinned by their own lock file.
if [ ! -d tests/mcp/peers/node_modules ] || [ tests/mcp/peers/package-lock.json -nt tests/mcp/peers/node_modules/.package-lock.json ]; then
  echo "setup: installing the MCP test peers"
  (cd tests/mcp/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
