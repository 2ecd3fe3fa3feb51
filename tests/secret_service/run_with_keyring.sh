#!/usr/bin/env bash
# Runs a program against a real Secret Service: a private D-Bus session with
# gnome-keyring-daemon in a private HOME and XDG_RUNTIME_DIR, its login keyring
# created and unlocked with a throw-away password from standard input (a locked
# collection would refuse writes, and a display would open a prompt).
set -euo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
exec dbus-run-session -- bash -c '
  printf %s "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' keyring "$@"
