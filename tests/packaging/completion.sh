#!/usr/bin/env bash
# vardel's bash completion, as bash-completion runs it: what TAB offers after a typed line, in a
# folder with recordings, other files and subfolders. Usage: completion.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
source /usr/share/bash-completion/bash_completion
source "$source_dir/completion/vardel"
# The options come from the program's own --help.
PATH="$build:$PATH"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p sub "two words" .hidden
touch a.264 b.264 notes.txt clip.mp4 -- -odd.264 sub/c.264

# What TAB offers at the end of LINE, sorted, one per line. LINE is split into words as readline
# splits it: at blanks, and around "=" (which is in COMP_WORDBREAKS).
offers() {
  local line="$1"
  COMP_WORDS=()
  local word
  for word in $line; do
    if [[ $word == *=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=")
      [ -n "${word#*=}" ] && COMP_WORDS+=("${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  [[ $line == *" " || $line == *= ]] && [[ ${COMP_WORDS[-1]} != "=" || $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _vardel vardel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

failures=0
expect() {
  local line="$1" expected="$2" got
  got="$(offers "$line" | tr '\n' ' ' | sed 's/ $//')"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: after '$line' TAB offers [$got], expected [$expected]" >&2
    failures=$((failures + 1))
  fi
}

# A line typed so far, then what TAB must offer.
expect "vardel --" "--aac-copy --faststart --help --info --jobs --json --output-dir --quiet --version"
expect "vardel --fa" "--faststart"
expect "vardel -q --out" "--output-dir"
# PATHs: recordings and folders (hidden ones too, as bash offers them), nothing else.
expect "vardel " "-odd.264 .hidden a.264 b.264 sub two words"
expect "vardel -q a.264 s" "sub"
expect "vardel sub/" "sub/c.264"
# An output folder: folders only, in either spelling.
expect "vardel -o " ".hidden sub two words"
expect "vardel --output-dir " ".hidden sub two words"
expect "vardel --output-dir=" ".hidden sub two words"
expect "vardel --output-dir=t" "two words"
# Job counts: one to the number of cores, in either spelling; never a recording.
cores="$(seq 1 "$(nproc)" | sort | tr '\n' ' ' | sed 's/ $//')"
expect "vardel -j " "$cores"
expect "vardel --jobs=" "$cores"
expect "vardel -q --jobs 1" "$(seq 1 "$(nproc)" | grep '^1' | sort | tr '\n' ' ' | sed 's/ $//')"
# The ADTS copy may be any file but a recording or an MP4 file, which vardel refuses; folders
# lead on to other files.
expect "vardel --aac-copy " ".hidden notes.txt sub two words"
expect "vardel --aac-copy c" ""
expect "vardel --aac-copy sub/" ""
# After "--" even a name that starts with "-" is a recording.
expect "vardel -- -" "-odd.264"
# A single "-" offers the short options too.
short_and_long="--aac-copy --faststart --help --info --jobs --json --output-dir --quiet --version -h -j -o -q"
expect "vardel -" "$short_and_long"
expect "vardel -q a.264 -" "$short_and_long"
# Nothing follows an option that ends the run, nor the "=" of one that takes no value.
expect "vardel --help " ""
expect "vardel --quiet=" ""

[ "$failures" -eq 0 ] || exit 1
echo "completion offers short and long options, folders for -o, files but recordings and MP4 files for --aac-copy, job counts for -j, recordings and folders for PATHs"
