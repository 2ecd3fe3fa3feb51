#!/usr/bin/env bash
# The file parsers' tests built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (preset parsers-asan, build-ci/parsers-asan/):
# only the parsers' library the program links and its tests are built, not the
# whole tree. The tests of the replay folders and the replay commands
# (latest_replay_test, replay_commands_test) are not parser tests: they reach
# the command layer (the app handle, the log, the ROM library locations), so
# they run under the sanitizers in the asan preset's build (build-asan/) with
# the rest of the unit tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/lib.sh"
build_preset parsers-asan
cd "$here"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset parsers-asan
