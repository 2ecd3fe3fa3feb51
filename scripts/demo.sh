#!/usr/bin/env bash
# The local demo: the lobby without any outside server.
#   scripts/demo.sh [--two]
# Installs what is missing (the test set of scripts/setup.sh: the stand-in
# emulator and the fakes come from the tests), builds in build/ as
# scripts/run.sh does, prepares build/demo/ (a program copy whose emulators are the netplay stub, two demo
# ROM files, private XDG folders per instance), starts the fake lobby on
# 127.0.0.1:8081 and the fake relay on 127.0.0.2:8001, and starts the program
# with the localhost lobby profile. --two starts a second instance (game port
# 6001) so one user can challenge themselves. The user's own settings are never
# touched. When the last window closes, every stub still running is ended and
# the fakes stop.
#
# MIREL_DEMO_BUILD names another build folder (default: build/). When
# WEBKIT_INSPECTOR_SERVER=host:port is set (with MIREL_AUTOMATION=1, which the
# program needs before it lets WebKitWebDriver drive its window), the second
# instance gets port+1, so a WebDriver session can attach to each window.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

two=0
for arg in "$@"; do
  case "$arg" in
    --two) two=1 ;;
    *) echo "usage: scripts/demo.sh [--two]" >&2; exit 2 ;;
  esac
done

port_busy() { # <tcp|udp> <port>
  local flag=-ltnH
  [[ $1 == udp ]] && flag=-lunH
  [[ -n "$(ss "$flag" "sport = :$2" 2>/dev/null)" ]]
}
check_ports() {
  if port_busy tcp 8081; then echo "demo: port 8081 is busy (the fake lobby needs it)" >&2; exit 1; fi
  if port_busy udp 8001; then echo "demo: port 8001 is busy (the fake relay needs it)" >&2; exit 1; fi
}
check_ports

build="${MIREL_DEMO_BUILD:-$here/build}"
source "$here/scripts/lib.sh"
bash "$here/scripts/setup.sh" test
if [[ -z "${MIREL_DEMO_BUILD:-}" ]]; then
  bash "$here/scripts/configure.sh" default
fi
cmake --build "$build" -j"$jobs" --target mirel-lobby netplay_stub
check_ports # the build may have taken a while

demo="$build/demo"
app="$demo/app"
roms="$demo/roms"
mkdir -p "$app" "$roms/flycast" "$roms/supermodel"
cp -f "$build/mirel-lobby" "$app/mirel-lobby"
for exe in emulator/flycast-mirel/flycast emulator/supermodel-mirel/supermodel; do
  mkdir -p "$app/$(dirname "$exe")"
  cp -f "$build/tests/e2e/stubs/netplay_stub" "$app/$exe"
done
# One small ROM file per emulator, each in the folder its configuration names.
printf 'mirel demo ROM (Flycast)\n' >"$roms/flycast/demo_naomi.zip"
printf 'mirel demo ROM (Supermodel)\n' >"$roms/supermodel/demo_model3.zip"
printf '[config]\nDreamcast.ContentPath = %s\n' "$roms/flycast" >"$app/emulator/flycast-mirel/emu.cfg"
mkdir -p "$app/emulator/supermodel-mirel/Config"
printf '[Global]\nROMDirectory = %s\n' "$roms/supermodel" >"$app/emulator/supermodel-mirel/Config/Supermodel.ini"

# An instance's private folders; its settings keep what the user chose in an
# earlier demo run, with the relay and game port set for this one.
prepare_instance() { # <name> <game port>
  local dir="$demo/$1"
  mkdir -p "$dir/config" "$dir/data/app.mirel.lobby" "$dir/cache" "$dir/state" "$dir/stub"
  rm -f "$dir/stub/"*
  node -e '
    const fs = require("fs");
    const [file, port] = process.argv.slice(1);
    let s = {};
    try { s = JSON.parse(fs.readFileSync(file, "utf8")); } catch {}
    if (typeof s !== "object" || s === null || Array.isArray(s)) s = {};
    s.server = "127.0.0.2";
    s.port = port;
    fs.writeFileSync(file, JSON.stringify(s));
  ' "$dir/data/app.mirel.lobby/settings.json" "$2"
}

fakes_log="$demo/fakes"
mkdir -p "$fakes_log"
lobby_fd='' relay_fd='' lobby_pid='' relay_pid=''
program_pids=()
instances=(a)
[[ $two == 1 ]] && instances+=(b)

# Every stub a <pid>.args record names, if that process is still our stub.
end_stubs() {
  local rec pid
  for name in "${instances[@]}"; do
    for rec in "$demo/$name/stub/"*.args; do
      [[ -e "$rec" ]] || continue
      pid="$(basename "$rec" .args)"
      [[ "$pid" =~ ^[0-9]+$ ]] || continue
      if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$app/emulator/"* ]]; then
        kill -TERM "$pid" 2>/dev/null || true
      fi
    done
  done
}

cleanup() {
  trap - EXIT INT TERM
  for pid in "${program_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${program_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  end_stubs
  # Closing a fake's standard input ends it.
  [[ -n "$lobby_fd" ]] && exec {lobby_fd}>&-
  [[ -n "$relay_fd" ]] && exec {relay_fd}>&-
  [[ -n "$lobby_pid" ]] && wait "$lobby_pid" 2>/dev/null || true
  [[ -n "$relay_pid" ]] && wait "$relay_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits for a fake's "listening" line; a fake that ends first names its port.
wait_listening() { # <log> <pid> <port>
  for _ in $(seq 1 100); do
    grep -q '"event":"listening"' "$1" 2>/dev/null && return 0
    if ! kill -0 "$2" 2>/dev/null; then echo "demo: port $3 is busy or its fake failed (see $1)" >&2; exit 1; fi
    sleep 0.1
  done
  echo "demo: the fake on port $3 did not start (see $1)" >&2
  exit 1
}

exec {lobby_fd}> >(exec node "$here/tests/fakes/lobby-server/main.mjs" --host 127.0.0.1 --port 8081 \
  >"$fakes_log/lobby.log" 2>&1)
lobby_pid=$!
wait_listening "$fakes_log/lobby.log" "$lobby_pid" 8081
# The relay must accept the registration token this build's page sends.
relay_token="$(sed -n 's/^MIREL_RELAY_TOKEN:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
relay_args=(--host 127.0.0.2 --port 8001)
[[ -n "$relay_token" ]] && relay_args+=(--token "$relay_token")
exec {relay_fd}> >(exec node "$here/tests/fakes/relay-server/main.mjs" "${relay_args[@]}" \
  >"$fakes_log/relay.log" 2>&1)
relay_pid=$!
wait_listening "$fakes_log/relay.log" "$relay_pid" 8001

inspector="${WEBKIT_INSPECTOR_SERVER:-}"
game_port=6000
for name in "${instances[@]}"; do
  prepare_instance "$name" "$game_port"
  dir="$demo/$name"
  extra=()
  if [[ "$inspector" =~ ^(.+):([0-9]+)$ ]]; then
    extra=("WEBKIT_INSPECTOR_SERVER=${BASH_REMATCH[1]}:$((BASH_REMATCH[2] + game_port - 6000))")
  fi
  env "${extra[@]}" MIREL_LOBBY_SERVER=localhost MIREL_STUB_DIR="$dir/stub" MIREL_STUB_SECONDS=30 \
    XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    XDG_STATE_HOME="$dir/state" "$app/mirel-lobby" >"$dir/program.log" 2>&1 &
  program_pids+=($!)
  game_port=$((game_port + 1))
done
echo "demo: the lobby is running (fake lobby 127.0.0.1:8081, fake relay 127.0.0.2:8001); close the window$([[ $two == 1 ]] && echo s) to end it"

failed=0
for i in "${!program_pids[@]}"; do
  code=0
  wait "${program_pids[$i]}" || code=$?
  if ((code != 0)); then
    echo "demo: window ${instances[$i]} ended with exit code $code (see $demo/${instances[$i]}/program.log)" >&2
    failed=1
  fi
done
program_pids=()
exit "$failed"
