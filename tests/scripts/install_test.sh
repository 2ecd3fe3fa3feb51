#!/usr/bin/env bash
# `cmake --install` of a build into a scratch prefix whose name holds a space:
# the layout the updater and the desktop expect, the desktop entry and the
# AppStream metainfo as their validators judge them, and the installed
# program's window carrying the WM_CLASS its entry names, on an X server of
# its own (Xvfb).
#   install_test.sh <build folder>
set -uo pipefail
build="$(cd "$1" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/mirel-install.XXXXXX")"
pid=""
xvfb=""
trap '[[ -n "$pid" ]] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
      [[ -n "$xvfb" ]] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

id=app.mirel.lobby
prefix="$scratch/player home/.local"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
}

app="$prefix/lib/mirel-lobby"
[[ -x "$app/mirel-lobby" && ! -L "$app/mirel-lobby" ]] || fail "no program file in lib/mirel-lobby/"
[[ -L "$prefix/bin/mirel-lobby" && "$(readlink -f "$prefix/bin/mirel-lobby")" == "$(readlink -f "$app/mirel-lobby")" ]] ||
  fail "bin/mirel-lobby is no link to lib/mirel-lobby/mirel-lobby"
for bundle in flycast-mirel flycast-mirel-6 supermodel-mirel; do
  grep -q "^  $bundle/" "$app/emulator/README.txt" 2>/dev/null || fail "emulator/README.txt does not name $bundle/"
done
[[ "$(find "$app" -mindepth 1 | sort)" == "$(printf '%s\n' "$app/emulator" "$app/emulator/README.txt" "$app/mirel-lobby")" ]] ||
  fail "lib/mirel-lobby/ holds more than the program and emulator/README.txt: $(find "$app" -mindepth 1)"

icon="$prefix/share/icons/hicolor/128x128/apps/$id.png"
cmp -s "$icon" "$(dirname "$0")/../../icons/128x128.png" || fail "no 128x128 icon $id.png in the hicolor theme"

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(entry Exec)" == "\"$prefix/bin/mirel-lobby\"" ]] || fail "Exec is not the quoted bin link: $(entry Exec)"
[[ "$(entry Categories)" == "Game;" ]] || fail "Categories: $(entry Categories)"
[[ "$(entry Icon)" == "$id" ]] || fail "Icon: $(entry Icon)"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

# The installed program, started through its link as the entry's Exec does,
# opens its window with the entry's StartupWMClass as WM_CLASS.
wm_class="$(entry StartupWMClass)"
# A display of its own: a window mapped on the X server that the real-window
# suites share takes the input focus from theirs, and a list open in their
# page closes under a click.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [[ -s "$scratch/display" ]] && break
  sleep 0.1
done
[[ -s "$scratch/display" ]] || { echo "FAIL: Xvfb did not start: $(tail -3 "$scratch/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$scratch/display")"
# The server has named its display; wait until it answers a client as well,
# so the program's first connection never meets a server still starting.
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: Xvfb on $DISPLAY does not answer: $(tail -3 "$scratch/xvfb.log")" >&2; exit 1; }
home="$scratch/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_STATE_HOME="$home/state" MIREL_LOBBY_SERVER=localhost \
  "$prefix/bin/mirel-lobby" >"$scratch/program.log" 2>&1 &
pid=$!
# The window of this process.
own_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Mirel Lobby".*/\1/p'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid"; then
      xprop -id "$id" WM_CLASS
      return 0
    fi
  done
  return 1
}
seen=""
for _ in $(seq 1 300); do
  seen="$(own_window)" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[[ "$seen" == "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ]] ||
  fail "the installed program's window has not WM_CLASS \"$wm_class\": ${seen:-no window}; $(tail -5 "$scratch/program.log")"

((failures == 0)) || exit 1
echo "install layout: ok"
