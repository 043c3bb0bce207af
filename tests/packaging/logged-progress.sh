#!/usr/bin/env bash
# What the set-up scripts show while a long step runs (scripts/logged.sh): the progress a step's
# output tells, redrawn in place on a terminal and as a few plain lines elsewhere, its whole
# output kept in the log, and a failing step's output shown with its status passed on, whatever
# the caller set; and a real ninja build shown so. Usage: logged-progress.sh SOURCE_DIR
set -u
source_dir="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v script >/dev/null || fail "script (bsdutils) is not installed"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A step like a ninja build: a line of its own, then numbered lines; it ends with STATUS.
cat >"$work/step.sh" <<'STEP'
source "$1/scripts/logged.sh"
steps() {
  echo "ninja: entering build"
  for i in 1 2 3 4 5; do echo "[$i/5] compiling part $i"; done
  [ "$1" -eq 0 ] || echo "part.cpp:3: error: the fault"
  return "$1"
}
counted() {
  [[ $1 =~ ^\[([0-9]+)/([0-9]+)\] ]] && progress="step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
  return 0
}
logged_progress "$2" counted steps "$3"
echo "status $?"
STEP

# A root without /dev/pts (a fresh chroot) has no pseudo-terminals: there only the pipe is tried.
if script -qec true /dev/null >/dev/null 2>&1; then
  terminals=(dumb xterm)
else
  terminals=()
  echo "no pseudo-terminals on this system: the terminal cases are left out" >&2
fi
has_terminals() { [ "${#terminals[@]}" -gt 0 ]; }

# Runs the step with standard error a terminal of type TERM (or none, for "pipe"); prints
# everything it showed.
shown() {
  local term="$1" status="$2"
  if [ "$term" = pipe ]; then
    bash "$work/step.sh" "$source_dir" "$work/step.log" "$status" 2>&1
  else
    TERM="$term" script -qec "bash '$work/step.sh' '$source_dir' '$work/step.log' $status" /dev/null
  fi
}

# Elsewhere than on a terminal: the first progress and the closing one, no control sequences,
# although five steps came (a line every 10 seconds at most).
for term in pipe "${terminals[@]:0:1}"; do
  out="$(shown "$term" 0)"
  [[ $out == *"step 1 of 5, 0:0"?" so far"* ]] || fail "$term: no first progress line: $out"
  [[ $out == *"step 5 of 5, 0:0"?" in all"* ]] || fail "$term: no closing progress line: $out"
  [[ $out != *"step 3 of 5"* ]] || fail "$term: a line for every step: $out"
  [[ $out != *$'\033'* ]] || fail "$term: control sequences where they cannot be taken: $out"
  [[ $out == *"status 0"* ]] || fail "$term: a step that went well failed: $out"
done

# On a terminal: each progress redrawn over the one before, the line cleared before the close.
if has_terminals; then
  out="$(shown xterm 0)"
  [[ $out == *$'\r  step 3 of 5, 0:0'?$' so far\033[K'* ]] || fail "xterm: the progress is not redrawn in place: $out"
  [[ $out == *$'\r\033[K  step 5 of 5'* ]] || fail "xterm: the closing line is not drawn clean: $out"
fi

# The log holds the whole output, the lines the progress was read from too.
[ "$(wc -l <"$work/step.log")" -eq 6 ] && grep -qx "ninja: entering build" "$work/step.log" ||
  fail "the log lacks lines: $(cat "$work/step.log")"

# A failing step: its output is shown, the log named, the status passed on (the script the step
# runs in does not set pipefail).
for term in pipe "${terminals[@]:1:1}"; do
  out="$(shown "$term" 3)"
  [[ $out == *"part.cpp:3: error: the fault"* ]] || fail "$term: the failing step's output is not shown: $out"
  [[ $out == *"failed: steps 3 (the output above is kept in $work/step.log)"* ]] ||
    fail "$term: the failure does not name the log: $out"
  [[ $out == *"status 1"* ]] || fail "$term: a failing step passed: $out"
done
# logged_build on a real ninja build: its progress read from ninja's own lines, its output in
# the build folder's build.log.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(steps NONE)
foreach(part one two three)
  add_custom_command(OUTPUT ${part}.txt COMMAND ${CMAKE_COMMAND} -E touch ${part}.txt)
endforeach()
add_custom_target(parts ALL DEPENDS one.txt two.txt three.txt)
PROJECT
if cmake -S "$work/project" -B "$work/project/build" -G Ninja >"$work/configure.log" 2>&1; then
  out="$(bash -c 'source "$1/scripts/logged.sh" && logged_build "$2"' _ "$source_dir" "$work/project/build" 2>&1)" ||
    fail "logged_build failed: $out"
  [[ $out =~ step\ ([0-9]+)\ of\ ([0-9]+),\ 0:0.\ in\ all ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] ||
    fail "logged_build does not close with all its steps: $out"
  grep -q "Generating one.txt" "$work/project/build/build.log" ||
    fail "logged_build's log lacks ninja's lines: $(cat "$work/project/build/build.log")"
else
  fail "the ninja project cannot be configured: $(cat "$work/configure.log")"
fi

# apt-get's lines as install-deps.sh counts them: on a fresh root some packages are upgraded, and
# those are unpacked and set up too, so the count must not end past the whole.
out="$(bash -c 'source "$1/scripts/apt-progress.sh"
  apt_packages="?" apt_download="?" apt_fetched=0 apt_unpacked=0 apt_set_up=0
  for line in "2 upgraded, 3 newly installed, 0 to remove and 0 not upgraded." "Need to get 1,024 kB of archives." \
              "After this operation, 4,096 kB of additional disk space will be used." \
              "Get:1 http://deb a" "Get:2 http://deb b" "Get:3 http://deb c" "Get:4 http://deb d" "Get:5 http://deb e" \
              "Unpacking a (1) over (0) ..." "Unpacking b (1) over (0) ..." "Unpacking c (1) ..." \
              "Unpacking d (1) ..." "Unpacking e (1) ..." "Setting up a (1) ..." "Setting up b (1) ..." \
              "Setting up c (1) ..." "Setting up d (1) ..." "Setting up e (1) ..."; do apt_progress "$line"; done
  echo "$progress_note; $progress"' _ "$source_dir")"
[ "$out" = "5 packages: 1,024 kB to download, 4,096 kB on disk; unpacked 5 and set up 5 of 5 packages" ] ||
  fail "apt-get's progress is counted otherwise: $out"

if has_terminals; then
  echo "progress shown on a terminal, in dumb terminals and pipes; failures shown with their log"
else
  echo "progress shown in pipes; failures shown with their log (no terminal cases: no pseudo-terminals)"
fi
