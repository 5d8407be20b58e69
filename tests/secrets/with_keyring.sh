#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with gnome-keyring's Secret
# Service and a private HOME: "unlocked" gives it an unlocked login
# collection, "bare" none at all (as on a headless machine).
set -euo pipefail
mode=$1; shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  set -e
  if [ "$0" = unlocked ]; then
    printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  else
    gnome-keyring-daemon --start --components=secrets >/dev/null
  fi
  exec "$@"' "$mode" "$@"
