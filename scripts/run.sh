#!/usr/bin/env bash
# Installs what building and running the program needs (Debian packages and
# the front end's npm packages; scripts/setup.sh run), builds the program in
# build/ (preset default: the hosts a player uses) and starts it.
# MIREL_JOBS sets the number of build jobs (default: the number of cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/lib.sh"
bash "$here/scripts/setup.sh" run
bash "$here/scripts/configure.sh" default
echo "build: mirel-lobby in build/ with $jobs jobs"
cmake --build "$here/build" -j"$jobs" --target mirel-lobby
exec "$here/build/mirel-lobby"
