#!/usr/bin/env bash
# The README's GNU parallel recipes, run as the README writes them (their paths pointed at a test
# folder, and -S at this machine alone, ":"), over recordings and folders with hostile names and
# two recordings that fail: every other recording is converted, byte for byte as vardel converts
# it on its own (or after the recording before it, by folder), nothing else is written, no name
# is run as a command, and parallel's exit status counts the failures.
# Usage: parallel-recipe.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
export LC_ALL=C
source_dir="$1"
build="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v parallel >/dev/null || fail "GNU parallel is not installed (scripts/install-deps.sh test)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The indented blocks of the README's section on GNU parallel, each as one line of shell (a block
# of several lines is one command continued), in the order they come.
mapfile -d '' recipes < <(awk '
  /^## / { inside = ($0 ~ /^## Beyond one machine: GNU parallel/) }
  !inside { next }
  /^    / { block = block substr($0, 5) "\n"; next }
  block != "" { printf "%s%c", block, 0; block = "" }
  END { if (block != "") printf "%s%c", block, 0 }
' "$source_dir/README.md")
[ "${#recipes[@]}" -eq 4 ] || fail "expected 4 recipes in the README's section on GNU parallel, found ${#recipes[@]}"

# The recordings: one sound in A-law with its codec word, and mu-law in two recordings, the first
# with the codec word, the second without (it takes the law from the one before it, by folder).
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 \
  -c:v libx264 -preset ultrafast -g 25 -bf 0 -x264-params repeat-headers=1 -f h264 "$work/video.h264"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" \
  -f alaw "$work/sound.alaw"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" \
  -f mulaw "$work/sound.mulaw"
make_recording() { "$build/make-recording" --video "$work/video.h264" "$@" >/dev/null; }
make_recording --audio "$work/sound.alaw" -o "$work/plain.264"
make_recording --audio "$work/sound.mulaw" --codec 7 -o "$work/mu.264"
make_recording --audio "$work/sound.mulaw" --no-audio-header -o "$work/mu-bare.264"

# What vardel makes of them on its own, and of the bare one after the mu-law one.
mkdir "$work/reference"
cp "$work/plain.264" "$work/mu.264" "$work/mu-bare.264" "$work/reference/"
(cd "$work/reference" && "$build/vardel" -q -j1 plain.264 >/dev/null && "$build/vardel" -q -j1 mu-bare.264 >/dev/null &&
  mv mu-bare.mp4 mu-bare-alone.mp4 && "$build/vardel" -q -j1 mu.264 mu-bare.264 >/dev/null)

# A folder of recordings named as hostile users and recorders name them: the names in `names`,
# each a copy of plain.264; "a-mu" and "b-mu-bare" in order; two that fail (an empty file and
# one of its header alone).
odd_names=("a b" "-lead" "q'uo\"te" $'new\nline' 'back\slash' '*' '$(touch pwned)' ' ')
odd_folders=("sub dir" $'-dash\nfolder' '$(touch pwned2)')
make_tree() {
  local root="$1" folder name
  for folder in "" "${odd_folders[@]}"; do
    mkdir -p "$root/$folder"
    for name in "${odd_names[@]}"; do cp "$work/plain.264" "$root/$folder/$name.264"; done
  done
  cp "$work/mu.264" "$root/a-mu.264"
  cp "$work/mu-bare.264" "$root/b-mu-bare.264"
  : >"$root/${odd_folders[0]}/empty.264"
  head -c 512 /dev/zero >"$root/${odd_folders[1]}/header-only.264"
}
failing=2

# The files named *.`ext` below `root`, NUL-separated, as paths relative to it without the
# extension, sorted.
stems() { (cd "$1" && find . -name "*.$2" -type f -print0 | sed -z "s/\\.$2\$//" | sort -z); }

# Checks that `out` holds exactly one MP4 file per recording below `root` but the failing ones,
# each the same bytes as the reference. `bare` names the reference of b-mu-bare.
check_outputs() {
  local root="$1" out="$2" bare="$3" what="$4" stem reference expected=() found=()
  while IFS= read -r -d '' stem; do
    case "$stem" in */empty | */header-only) continue ;; esac
    expected+=("$stem")
  done < <(stems "$root" 264)
  while IFS= read -r -d '' stem; do found+=("$stem"); done < <(stems "$out" mp4)
  [ "${#found[@]}" -eq "${#expected[@]}" ] ||
    fail "$what: ${#found[@]} MP4 files for ${#expected[@]} recordings that convert: $(printf '%q ' "${found[@]}")"
  for ((i = 0; i < ${#expected[@]}; ++i)); do
    stem="${expected[$i]}"
    [ "${found[$i]}" = "$stem" ] || fail "$what: $(printf '%q' "${found[$i]}") where $(printf '%q' "$stem") was due"
    case "$stem" in
      ./a-mu) reference=mu.mp4 ;;
      ./b-mu-bare) reference="$bare" ;;
      *) reference=plain.mp4 ;;
    esac
    cmp -s "$out/$stem.mp4" "$work/reference/$reference" ||
      fail "$what: $(printf '%q' "$stem").mp4 is not what vardel makes of it ($reference)"
  done
}

# Runs recipe `n` with the README's paths pointed into `dir` and -S pointed at this machine, from
# `dir`, with vardel on PATH and `dir`/home as HOME; sets `status`.
run_recipe() {
  local n="$1" dir="$2" recipe="${recipes[$1]}"
  recipe="${recipe//\/media\/usb/$dir/usb}"
  recipe="${recipe//\/media\/cdrom/$dir/cdrom}"
  recipe="${recipe//\/srv\/cameras/$dir/srv}"
  recipe="$(sed -E 's/-S [^ ]+/-S :/' <<<"$recipe")"
  mkdir -p "$dir/home"
  status=0
  (cd "$dir" && HOME="$dir/home" PATH="$build:$PATH" bash -c "$recipe") >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
}

expect_status() {
  local what="$1" expected="$2" dir="$3"
  [ "$status" -eq "$expected" ] || fail "$what: exit status $status, not $expected; stderr:
$(cat "$dir/err.txt")"
}

no_command_ran() {
  local what="$1" dir="$2"
  [ -z "$(find "$dir" -name 'pwned*' -print -quit)" ] || fail "$what: a name was run as a command"
}

# 1: one vardel per recording, the MP4 files beside the recordings, a log of the jobs.
dir="$work/one"
make_tree "$dir/usb"
run_recipe 0 "$dir"
expect_status "recordings spread over jobs" "$failing" "$dir"
check_outputs "$dir/usb" "$dir/usb" mu-bare-alone.mp4 "recordings spread over jobs"
failed_jobs="$(awk -F'\t' 'NR > 1 && $7 == 1' "$dir/home/vardel-jobs.log" | wc -l)"
[ "$failed_jobs" -eq "$failing" ] || fail "the job log shows $failed_jobs failed jobs, not $failing"
no_command_ran "recordings spread over jobs" "$dir"

# 2: into a folder of one's own, the folders made again below it, nothing written beside the
# recordings.
dir="$work/two"
make_tree "$dir/cdrom"
before="$(cd "$dir/cdrom" && find . -print0 | sort -z | md5sum)"
run_recipe 1 "$dir"
expect_status "into a folder of one's own" "$failing" "$dir"
[ "$(cd "$dir/cdrom" && find . -print0 | sort -z | md5sum)" = "$before" ] ||
  fail "into a folder of one's own: something was written beside the recordings"
check_outputs "$dir/cdrom" "$dir/home/videos" mu-bare-alone.mp4 "into a folder of one's own"
no_command_ran "into a folder of one's own" "$dir"

# 3: one vardel per folder: the law carries over inside a folder; each folder that holds a failing
# recording is one failed job.
dir="$work/three"
make_tree "$dir/usb"
run_recipe 2 "$dir"
expect_status "folders spread over jobs" 2 "$dir"
check_outputs "$dir/usb" "$dir/usb" mu-bare.mp4 "folders spread over jobs"
no_command_ran "folders spread over jobs" "$dir"

# 4: through parallel's way to other machines, to this one.
dir="$work/four"
make_tree "$dir/srv"
run_recipe 3 "$dir"
expect_status "over machines (-S :)" "$failing" "$dir"
check_outputs "$dir/srv" "$dir/srv" mu-bare-alone.mp4 "over machines (-S :)"
no_command_ran "over machines (-S :)" "$dir"

echo "the README's GNU parallel recipes convert every recording, odd names included, and count the $failing failures"
