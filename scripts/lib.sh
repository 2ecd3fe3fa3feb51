# Sourced by the project's scripts: the number of build jobs and the one-line
# progress of each set-up step.

# MIREL_JOBS: parallel build and test jobs (default: the number of cores).
jobs="${MIREL_JOBS:-$(nproc)}"
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "MIREL_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

# step_run <what> <command...>: one line when the step starts, one when it
# ends. The command's own output goes to a log file, shown (its end) only when
# the step fails.
step_run() {
  local what="$1"
  shift
  local log start rc=0
  log="$(mktemp "${TMPDIR:-/tmp}/mirel-step.XXXXXX.log")"
  start=$SECONDS
  echo "$what ..."
  "$@" >"$log" 2>&1 || rc=$?
  if ((rc)); then
    tail -n 40 "$log" >&2
    echo "$what: FAILED after $((SECONDS - start)) s (whole output: $log)" >&2
    return "$rc"
  fi
  echo "$what: done in $((SECONDS - start)) s"
  rm -f "$log"
}

# build_preset <preset>: configures and builds one preset of the tree at $here
# (at a lower priority: the machine may be running tests beside it).
build_preset() {
  bash "$here/scripts/configure.sh" "$1"
  (cd "$here" && nice cmake --build --preset "$1" -j"$jobs")
}
