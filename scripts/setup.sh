#!/usr/bin/env bash
# Installs every Debian and npm package the project needs on a fresh Debian 12
# machine. Idempotent: packages already present are skipped by apt, and npm ci
# runs only when frontend/node_modules is missing or older than the lock file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libzip-dev librust-blake3-dev libsodium-dev libbrotli-dev zlib1g-dev
  libsecret-1-dev libnotify-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 file b3sum minisign curl xdg-utils zip unzip
  clang libclang-rt-14-dev nodejs npm python3 make
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node comes with the machine; only ask apt for it when there is none at all.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ -f "$here/frontend/package-lock.json" ]]; then
  if [[ ! -d "$here/frontend/node_modules" || "$here/frontend/package-lock.json" -nt "$here/frontend/node_modules" ]]; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund && touch node_modules)
  fi
fi

# The fake lobby server (tests/fakes/lobby-server) pins its own ws.
lobby="$here/tests/fakes/lobby-server"
if [[ ! -d "$lobby/node_modules" || "$lobby/package-lock.json" -nt "$lobby/node_modules" ]]; then
  (cd "$lobby" && npm ci --no-audit --no-fund && touch node_modules)
fi

# The test PDS (tests/fakes/atproto). Its better-sqlite3 has no prebuilt binary
# for this machine and always builds from source with node-gyp, against the
# headers of the installed nodejs package: node-gyp must never download them.
pds="$here/tests/fakes/atproto"
if [[ -f "$pds/package-lock.json" ]]; then
  if [[ ! -d "$pds/node_modules" || "$pds/package-lock.json" -nt "$pds/node_modules" ]]; then
    (cd "$pds" && npm_config_nodedir=/usr npm ci --no-audit --no-fund && touch node_modules)
  fi
  if ! (cd "$pds" && node -e "new (require('better-sqlite3'))(':memory:')" >/dev/null 2>&1); then
    echo "setup: better-sqlite3 of the test PDS did not build (tests/fakes/atproto)" >&2
    exit 1
  fi
fi

# The live-feed fake (tests/fakes/live-feed): pure JavaScript, its own lock file.
feed="$here/tests/fakes/live-feed"
if [[ -f "$feed/package-lock.json" ]]; then
  if [[ ! -d "$feed/node_modules" || "$feed/package-lock.json" -nt "$feed/node_modules" ]]; then
    (cd "$feed" && npm ci --no-audit --no-fund && touch node_modules)
  fi
fi
