#!/usr/bin/env bash
# Cross-compiles the Windows pieces with mingw-w64 (installed by setup.sh):
# the firewall helper apply_mirel_firewall_rules.exe and every source under
# src/platform/windows/. A compile error fails this step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$here/build-windows"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$here/cmake/windows-cross" -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DMIREL_NATIVE_BUILD_DIR="$here/build"
cmake --build "$build" -j"$(nproc)"

exe="$build/firewall-helper/apply_mirel_firewall_rules.exe"
echo "file apply_mirel_firewall_rules.exe:"
file "$exe"
file "$exe" | grep -q 'PE32+ executable (console) x86-64' || {
  echo "apply_mirel_firewall_rules.exe is not a 64-bit Windows console program" >&2
  exit 1
}
