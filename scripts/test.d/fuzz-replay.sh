#!/usr/bin/env bash
# Builds the replay reader's libFuzzer target with clang (ASan + UBSan) and runs
# it for a bounded time (FUZZ_SECONDS, 60 by default) from a few seed files.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$here/build/fuzz-replay"
seconds="${FUZZ_SECONDS:-60}"
mkdir -p "$out/corpus"

# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$here/src" "$here"/tests/fuzz/replay_reader_fuzz.cpp "$here"/src/replay_stream/*.cpp \
  "$here"/src/util/unicode.cpp "$here"/src/util/read_file.cpp "$here"/src/util/regular_file.cpp \
  $(pkg-config --cflags --libs glib-2.0) -o "$out/replay_fuzz"

# Seeds: a spectate start, a frame message, a score mark (little-endian headers).
printf '\x0c\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$out/corpus/start"
printf '\x0c\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00' \
  >"$out/corpus/frames"
printf '\x04\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x01\x00\x00\x00' >"$out/corpus/score"

"$out/replay_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 15
