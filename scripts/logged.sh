# Sourced by the scripts. `logged LOG COMMAND...` runs COMMAND with its output kept in LOG and
# shows that output when the command fails, so that a quiet configure or build still says why it
# stopped.
source "$(dirname "${BASH_SOURCE[0]}")/cores.sh"

logged() {
  local log="$1"
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    logged_failed "$log" "$@"
    return 1
  fi
}

# `logged_progress LOG PARSER COMMAND...` does the same for a command that takes minutes, and
# shows meanwhile how far it got, so that a long build never looks hung. PARSER is a function
# that is given each line of the output and sets `progress` to what the line says of it
# ("[57/171]") or leaves it alone, and may set `progress_note` to a line to show once (a size,
# say). On a terminal the progress is redrawn in place; elsewhere (a log, CI) a line goes out
# every 10 seconds at most, so that the log shows the command alive without filling up.
logged_progress() {
  local log="$1" parser="$2"
  shift 2
  mkdir -p "$(dirname "$log")"
  # The command's status, not the display's, whatever the caller set.
  local -
  set -o pipefail
  if ! { "$@" 2>&1 | show_progress "$log" "$parser"; }; then
    logged_failed "$log" "$@"
    return 1
  fi
}

# `logged_build DIR [TARGET...]` builds the configured build folder DIR (all of it, or the
# TARGETs) on the cores this process may use, with its output kept in DIR/build.log and the
# number of steps done shown meanwhile.
logged_build() {
  local dir="$1"
  shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  NINJA_STATUS="[%f/%t] " logged_progress "$dir/build.log" ninja_progress \
    cmake --build "$dir" -j "$(usable_cores)" "${targets[@]}"
}

# Ninja starts each step's line with "[done/all]" (NINJA_STATUS as logged_build sets it).
ninja_progress() {
  [[ $1 =~ ^\[([0-9]+)/([0-9]+)\]\  ]] && progress="step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
  return 0
}

logged_failed() {
  local log="$1"
  shift
  cat "$log" >&2
  echo "$(basename "$0"): failed: $* (the output above is kept in $log)" >&2
}

# Whether standard error is a terminal that takes control sequences (an Emacs shell says dumb).
progress_redraws() { [ -t 2 ] && [ -n "${TERM:-}" ] && [ "$TERM" != dumb ]; }

# Reads a command's output, writes all of it to LOG and shows on standard error what PARSER
# finds in it, with the time since the start; the last progress closes with the whole time.
show_progress() {
  local log="$1" parser="$2" line shown="" last_line=-100 redraw="" started=$SECONDS
  local progress="" progress_note="" log_fd
  progress_redraws && redraw=yes
  exec {log_fd}>"$log"
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line" >&"$log_fd"
    "$parser" "$line"
    if [ -n "$progress_note" ]; then
      [ -n "$shown" ] && printf '\r\033[K' >&2
      echo "  $progress_note" >&2
      progress_note=""
      shown=""
    fi
    [ -n "$progress" ] || continue
    local text="  $progress, $(minutes_since "$started") so far"
    if [ -n "$redraw" ]; then
      [ "$text" = "$shown" ] || printf '\r%s\033[K' "$text" >&2
      shown="$text"
    elif [ $((SECONDS - last_line)) -ge 10 ]; then
      echo "$text" >&2
      last_line=$SECONDS
    fi
  done
  exec {log_fd}>&-
  [ -n "$shown" ] && printf '\r\033[K' >&2
  [ -z "$progress" ] || echo "  $progress, $(minutes_since "$started") in all" >&2
}

# The time since START (in $SECONDS) as minutes:seconds.
minutes_since() {
  local elapsed=$((SECONDS - $1))
  printf '%d:%02d' $((elapsed / 60)) $((elapsed % 60))
}
