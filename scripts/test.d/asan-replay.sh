#!/usr/bin/env bash
# The replay reader's tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer: only the reader, its few dependencies and its
# tests are compiled, not the whole window library.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$here/build/asan-replay"
mkdir -p "$out"
# build_config.hpp comes from the native build's configure step, which runs first.
[[ -f "$here/build/generated/build_config.hpp" ]] || cmake -S "$here" -B "$here/build" >/dev/null

sources=(
  "$here"/src/replay_stream/*.cpp
  "$here"/src/replays/replay_folders.cpp
  "$here"/src/roms/locations.cpp
  "$here"/src/platform/linux/paths.cpp
  "$here"/src/commands/replays.cpp
  "$here"/src/util/unicode.cpp
  "$here"/src/util/read_file.cpp
  "$here"/src/util/regular_file.cpp
  "$here"/src/util/log.cpp
  "$here"/tests/unit/replay_stream/*.cpp
  "$here"/tests/unit/replays/latest_replay_test.cpp
  "$here"/tests/unit/commands/replay_commands_test.cpp
)
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=all -I"$here/src" -I"$here/tests" -I"$here/build/generated")
objs=()
pids=()
for src in "${sources[@]}"; do
  obj="$out/$(echo "${src#"$here"/}" | tr / _).o"
  objs+=("$obj")
  if [[ ! -e "$obj" || "$src" -nt "$obj" || -n "$(find "$here/src" "$here/tests/support" -name '*.hpp' -newer "$obj" -print -quit)" ]]; then
    # shellcheck disable=SC2046
    clang++ "${flags[@]}" $(pkg-config --cflags glib-2.0) -c "$src" -o "$obj" &
    pids+=($!)
  fi
done
for pid in "${pids[@]+"${pids[@]}"}"; do wait "$pid"; done
# shellcheck disable=SC2046
clang++ "${flags[@]}" "${objs[@]}" -o "$out/replay_tests" \
  -lgtest -lgtest_main -pthread $(pkg-config --libs glib-2.0)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$out/replay_tests"
