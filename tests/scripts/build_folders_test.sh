#!/usr/bin/env bash
# The test command configures the `ci` preset (loopback hosts, warnings as
# errors), the run command the `default` one. Both are configured here, in
# that order, into the folders the presets name with a scratch folder as the
# source folder's stand-in (the developer's own build folders stay untouched),
# and the program the run command would build must carry the hosts a player
# uses: no loopback address in its update endpoint, the page's permission
# data or the front end's build, and no -Werror.
#   build_folders_test.sh <source folder>
set -uo pipefail
src="$(cd "$1" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/mirel-build-folders.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Each script configures through scripts/configure.sh with its preset.
grep -q 'scripts/configure.sh" ci$' "$src/scripts/test.sh" || fail "scripts/test.sh does not configure the ci preset"
grep -q 'scripts/configure.sh" default$' "$src/scripts/run.sh" || fail "scripts/run.sh does not configure the default preset"

# The preset's build folder with ${sourceDir} standing for the scratch folder
# (inherited binaryDir followed).
preset_dir() {
  node -e '
    const [file, name, root] = process.argv.slice(1);
    const presets = require(file).configurePresets;
    for (let p = presets.find((x) => x.name === name); p; ) {
      if (p.binaryDir) { console.log(p.binaryDir.replaceAll("${sourceDir}", root)); process.exit(0); }
      const parent = [].concat(p.inherits ?? [])[0];
      p = presets.find((x) => x.name === parent);
    }
    process.exit(1);
  ' "$src/CMakePresets.json" "$1" "$scratch"
}
test_dir="$(preset_dir ci)" || { echo "FAIL: no build folder for ci" >&2; exit 1; }
run_dir="$(preset_dir default)" || { echo "FAIL: no build folder for default" >&2; exit 1; }
[[ "$test_dir" != "$run_dir" ]] || fail "ci and default share the build folder ${run_dir#"$scratch"/}"

bash "$src/scripts/configure.sh" ci -B "$test_dir" || exit 1
bash "$src/scripts/configure.sh" default -B "$run_dir" || exit 1

loopback='(127\.[0-9]+\.[0-9]+\.[0-9]+|localhost|\[::1\])'
# <what> <file> <extended regex of the line that carries it>
check_host() {
  local line
  line="$(grep -Eo -- "$3" "$2" 2>/dev/null | head -n 1)"
  if [[ -z "$line" ]]; then
    fail "$1: not found in ${2#"$scratch"/}"
  elif [[ "$line" =~ $loopback ]]; then
    fail "$1 of the run command's program is a loopback address: $line"
  else
    echo "run command's program: $1: $line"
  fi
}
check_host "update endpoint" "$run_dir/generated/update/update_build_config.hpp" 'kUpdateEndpoint = "[^"]*"'
check_host "page http scope" "$run_dir/generated/acl_data.cpp" '"http:allow-fetch","allow":\[[^]]*\]'
grep -Eq "$loopback" "$run_dir/generated/acl_data.cpp" && fail "the page's permission data of the run command's program names a loopback address"
frontend_hosts="$run_dir/frontend-dist.hosts.json"
check_host "replay origin (front end)" "$frontend_hosts" '"replayOrigin" *: *"[^"]*"'
check_host "live feed (front end)" "$frontend_hosts" '"liveFeedUrl" *: *"[^"]*"'
grep -q '^MIREL_WERROR:BOOL=OFF' "$run_dir/CMakeCache.txt" || fail "the run command's build turns warnings into errors"
grep -qx "CMAKE_INSTALL_PREFIX:PATH=$HOME/.local" "$run_dir/CMakeCache.txt" ||
  fail "cmake --install of the run command's build does not default to \$HOME/.local"
# The ci folder keeps its own settings.
grep -q '^MIREL_WERROR:BOOL=ON' "$test_dir/CMakeCache.txt" || fail "the ci build lost -Werror"
grep -q '^MIREL_REPLAY_ORIGIN:STRING=http://127.0.0.1:8090' "$test_dir/CMakeCache.txt" ||
  fail "the ci build lost its loopback replay origin"

((failures == 0)) || exit 1
echo "ok: ${test_dir#"$scratch"/} and ${run_dir#"$scratch"/} keep their own settings"
