#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# unit and integration tests, the real window under Xvfb on a private D-Bus
# session, the front end's tests, the sanitizer build of the parsers and the
# Windows cross-build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
bash "$here/scripts/setup.sh"

status=0
step() { echo; echo "=== $*"; }

step "native build (warnings are errors)"
# The `ci` preset (build/, warnings as errors) points the update endpoint at a
# closed loopback port: the real-window tests start the program, and no start
# may wait for the network.
(cd "$here" && cmake --preset ci)
cmake --build "$here/build" -j"$jobs"

step "native tests"
# A private D-Bus session and X server: notifications, the Secret Service and
# the real window never touch the user's own desktop. -noreset: by default the
# X server resets when its last client leaves, and a program that connects
# during the reset fails with "cannot open display" (a suite that closes its
# window and starts the program again would hit it).
(cd "$here/build" && dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j"$jobs" --timeout 300) || status=1

for extra in "$here"/scripts/test.d/*.sh; do
  [[ -e "$extra" ]] || continue
  step "$(basename "$extra" .sh)"
  bash "$extra" || status=1
done

exit $status
