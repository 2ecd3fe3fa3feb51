#!/usr/bin/env bash
# Cross-compiles the Windows pieces with mingw-w64 (preset windows-cross,
# build-ci/windows/): the firewall helper apply_mirel_firewall_rules.exe and
# every source under src/platform/windows/. A compile error fails this step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/lib.sh"
build_preset windows-cross

exe="$here/build-ci/windows/cmake/windows-cross/firewall-helper/apply_mirel_firewall_rules.exe"
echo "file apply_mirel_firewall_rules.exe:"
file "$exe"
file "$exe" | grep -q 'PE32+ executable (console) x86-64' || {
  echo "apply_mirel_firewall_rules.exe is not a 64-bit Windows console program" >&2
  exit 1
}
