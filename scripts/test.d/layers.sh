#!/usr/bin/env bash
# The program's layers as the linker sees them (preset layers, build-ci/layers/):
# each layer a shared library linked with --no-undefined, so a layer that calls
# one above it, or one it does not link, fails this step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/lib.sh"
build_preset layers
