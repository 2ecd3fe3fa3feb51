#!/usr/bin/env bash
# Runs a program against a real Secret Service: a private D-Bus session with
# gnome-keyring-daemon in a private HOME and XDG_RUNTIME_DIR, its login keyring
# created and unlocked with a throw-away password from standard input (a locked
# collection would refuse writes, and a display would open a prompt).
set -euo pipefail
scratch="$(mktemp -d)"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
# The keyring daemons detach from the session and may outlive it, holding the
# test's output pipe open; end every one that runs in this scratch folder.
end_daemons() {
  local pid
  for pid in $(pgrep -x gnome-keyring-d 2>/dev/null; pgrep -x gnome-keyring-daemon 2>/dev/null); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
trap 'end_daemons; rm -rf "$scratch"' EXIT
status=0
dbus-run-session -- bash -c '
  printf %s "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"' keyring "$@" || status=$?
exit $status
