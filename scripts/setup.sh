#!/usr/bin/env bash
# Installs the Debian and npm packages the project needs on a fresh Debian 12
# machine, in two sets:
#   scripts/setup.sh run    what building and running the program needs
#                           (its front end's npm packages included)
#   scripts/setup.sh test   that, and what the tests need on top: GoogleTest,
#                           Xvfb, WebKitWebDriver, gnome-keyring, clang, clang-format,
#                           mingw-w64, ... and the npm trees of the test fakes
# Idempotent: only missing Debian packages are asked for, and `npm ci` runs
# only where node_modules is missing or older than its lock file. Each step
# prints one line when it starts and one when it ends; apt and npm write to a
# log file that is shown when they fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/lib.sh"
set_name="${1:-}"
[[ "$set_name" == run || "$set_name" == test ]] || { echo "usage: scripts/setup.sh run|test" >&2; exit 2; }

RUN_APT=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libcurl4-openssl-dev
  nlohmann-json3-dev libzip-dev librust-blake3-dev libsodium-dev libbrotli-dev zlib1g-dev
  libsecret-1-dev libnotify-dev xdg-utils nodejs npm
)
TEST_APT=(
  ninja-build libssl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 file b3sum minisign curl zip unzip
  clang clang-format libclang-rt-14-dev python3 make
  desktop-file-utils appstream x11-utils
)

# apt_install <what> <packages...>: the missing ones only.
apt_install() {
  local what="$1"
  shift
  local missing=() p
  for p in "$@"; do
    # Node comes with some machines; only ask apt for it when there is none.
    if [[ "$p" == nodejs || "$p" == npm ]] && command -v node >/dev/null 2>&1; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]} == 0)); then
    echo "setup: Debian packages $what: all $# installed"
    return
  fi
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup: installing Debian packages needs root or sudo" >&2; exit 1; }
    sudo=(sudo)
  fi
  # sudo may ask for a password: ask before the quiet step.
  ((${#sudo[@]})) && sudo -v
  step_run "setup: Debian packages $what: installing ${#missing[@]} of $# (${missing[*]})" \
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    bash -c 'apt-get update -q && apt-get install -y -q --no-install-recommends "$@"' apt "${missing[@]}"
}

# npm_install <folder> [env...]: `npm ci` where node_modules is missing or stale.
npm_install() {
  local dir="$1"
  shift
  local rel="${dir#"$here"/}"
  [[ -f "$dir/package-lock.json" ]] || return 0
  if [[ -d "$dir/node_modules" && ! "$dir/package-lock.json" -nt "$dir/node_modules" ]]; then
    echo "setup: npm packages of $rel: installed"
    return
  fi
  local count
  count="$(node -e 'console.log(Object.keys(require(process.argv[1]).packages || {}).filter((k) => k).length)' \
    "$dir/package-lock.json")"
  step_run "setup: npm packages of $rel: installing $count" \
    bash -c 'cd "$1" && shift && env "$@" npm ci --no-audit --no-fund && touch node_modules' npm "$dir" "$@"
}

apt_install "to build and run the program" "${RUN_APT[@]}"
if [[ "$set_name" == test ]]; then
  apt_install "for the tests" "${TEST_APT[@]}"
fi
npm_install "$here/frontend"
[[ "$set_name" == test ]] || exit 0

npm_install "$here/tests/fakes/lobby-server"
# The test PDS's better-sqlite3 has no prebuilt binary for this machine and
# always builds from source with node-gyp, against the headers of the
# installed nodejs package: node-gyp must never download them.
pds="$here/tests/fakes/atproto"
npm_install "$pds" npm_config_nodedir=/usr
if [[ -f "$pds/package-lock.json" ]] && ! (cd "$pds" && node -e "new (require('better-sqlite3'))(':memory:')" >/dev/null 2>&1); then
  echo "setup: better-sqlite3 of the test PDS did not build (tests/fakes/atproto)" >&2
  exit 1
fi
npm_install "$here/tests/fakes/live-feed"
