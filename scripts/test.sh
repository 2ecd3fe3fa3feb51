#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh test), builds everything in
# build-ci/ (preset ci: warnings are errors) and runs every test: the native
# unit and integration tests, the real window under Xvfb on a private D-Bus
# session, the front end's types (svelte-check), format (Prettier) and tests,
# the sanitizer and fuzz builds of the parsers, the Windows cross-build, the
# layers' link check (scripts/test.d/, each in a folder of its own below
# build-ci/) and the C++ format (clang-format with the repository's
# .clang-format). MIREL_JOBS sets the number of build and test jobs (default:
# the number of cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/lib.sh"
build="$here/build-ci"
bash "$here/scripts/setup.sh" test

status=0
step() { echo; echo "=== $*"; }

step "native build (warnings are errors)"
bash "$here/scripts/configure.sh" ci
cmake --build "$build" -j"$jobs"

step "native tests"
# A private D-Bus session and X server: notifications, the Secret Service and
# the real window never touch the user's own desktop. -noreset: by default the
# X server resets when its last client leaves, and a program that connects
# during the reset fails with "cannot open display" (a suite that closes its
# window and starts the program again would hit it).
(cd "$build" && dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j"$jobs" --timeout 300) || status=1

for extra in "$here"/scripts/test.d/*.sh; do
  [[ -e "$extra" ]] || continue
  step "$(basename "$extra" .sh)"
  bash "$extra" || status=1
done

exit $status
