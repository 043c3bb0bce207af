# Sourced by the scripts. `logged LOG COMMAND...` runs COMMAND with its output kept in LOG and
# shows that output when the command fails, so that a quiet configure or build still says why it
# stopped.
logged() {
  local log="$1"
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "$(basename "$0"): failed: $* (the output above is kept in $log)" >&2
    return 1
  fi
}
