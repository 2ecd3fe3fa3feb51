#!/usr/bin/env bash
# The file parsers' libFuzzer targets (preset parsers-fuzz,
# build-ci/parsers-fuzz/; clang, ASan + UBSan), each run for a bounded time
# (FUZZ_SECONDS, 60 by default) from a few seed files: the replay reader and
# the update package reader.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/lib.sh"
build_preset parsers-fuzz
out="$here/build-ci/parsers-fuzz"
seconds="${FUZZ_SECONDS:-60}"

# Replay seeds: a spectate start, a frame message, a score mark (little-endian headers).
mkdir -p "$out/corpus/replay_reader" "$out/corpus/tar_gz"
printf '\x0c\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$out/corpus/replay_reader/start"
printf '\x0c\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00' \
  >"$out/corpus/replay_reader/frames"
printf '\x04\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x01\x00\x00\x00' >"$out/corpus/replay_reader/score"
# Package seeds: a folder with a file in it, as a plain tar and gzipped.
pkg="$(mktemp -d)"
trap 'rm -rf "$pkg"' EXIT
mkdir -p "$pkg/mirel-lobby"
printf 'program bytes\n' >"$pkg/mirel-lobby/mirel-lobby"
tar --format=ustar -cf "$out/corpus/tar_gz/package.tar" -C "$pkg" mirel-lobby
gzip -9nc "$out/corpus/tar_gz/package.tar" >"$out/corpus/tar_gz/package.tar.gz"

for target in replay_reader tar_gz; do
  echo "fuzz: ${target}_fuzz for $seconds s"
  "$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$out/corpus/$target" 2>&1 | tail -n 15
done
