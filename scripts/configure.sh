#!/usr/bin/env bash
# Configures one CMake preset of this tree (CMakePresets.json names its build
# folder); further arguments go to cmake:
#   scripts/configure.sh <preset> [cmake arguments...]
# scripts/run.sh uses `default` (build/), scripts/test.sh `ci` (build-ci/):
# two folders, so neither inherits the other's cached settings.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/lib.sh"
preset="${1:?usage: scripts/configure.sh <preset> [cmake arguments...]}"
shift
cd "$here"
step_run "configure: CMake preset $preset" cmake --preset "$preset" "$@"
