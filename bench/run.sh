#!/usr/bin/env bash
# The benchmark: vardel beside a plain copy of the same bytes (dd) and beside ffmpeg doing the
# same job. The commands take turns, round after round, so that the noise of a shared machine
# falls on all of them alike; each round starts without dirty pages and without outputs to
# replace. Prints a markdown table: median and best wall time, the ratio of medians to the
# first command, and peak memory.
#   bench/run.sh [video|audio|noisy|tone|jobs|faststart|memory|cleanup|many|damage|info|thumbnails|gui-list|all]   (default: all; ROUNDS=N,
#   default 11; VARDEL=path measures another build of vardel; BEFORE=path adds a row for an earlier
#   build beside each of vardel's, for a before-and-after in one run)
# Needs ffmpeg, espeak-ng and GNU time (apt-get install time); makes its input on first use.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/bench/work"
"$root/bench/make-input.sh" >/dev/null
cd "$work"
vardel="${VARDEL:-$root/build/vardel}"
before="${BEFORE:-}"
rounds="${ROUNDS:-11}"

# The vardel command ARGS..., and the same with the earlier build when one is given.
vardel_rows() {
  rows+=("$vardel $*")
  if [ -n "$before" ]; then rows+=("$before $*"); fi
}

fresh() {
  rm -f copy.264 video-only.mp4 with-audio.mp4 noisy-speech.mp4 tone.mp4 ffmpeg.mp4 faststart/*.mp4 \
    big-frames.mp4 damaged-length.mp4 damaged-zeros.mp4 pipe/*.mp4 folder-1000/*.mp4 folder-10000/*.mp4 four-with-sound/*.mp4 four-tones/*.mp4
  if [ -d folder-20000-with-sound ]; then find folder-20000-with-sound -name '*.mp4' -delete; fi
  sync
}

# compare TITLE COMMAND...: the first command is the yardstick of the ratios.
compare() {
  local title="$1"; shift
  local n=$#
  declare -A times=()
  declare -A memory=()
  for ((round = 0; round < rounds; ++round)); do
    for ((i = 1; i <= n; ++i)); do
      fresh
      local start end kb
      start=$(date +%s%N)
      # A command may fail on purpose (a file that is no recording): its time counts all the same.
      kb=$(/usr/bin/time -f %M sh -c "exec ${!i}" 2>&1 >/dev/null | tail -n 1) || true
      end=$(date +%s%N)
      times[$i]+="$(( (end - start) / 1000 )) "
      memory[$i]=$kb
    done
  done
  median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  best() { tr ' ' '\n' | grep . | sort -n | head -n 1; }
  local base
  base=$(echo "${times[1]}" | median)
  echo
  echo "### $title ($rounds rounds)"
  echo
  echo "| Command | Median | Best | Ratio | Peak memory |"
  echo "|:---|---:|---:|---:|---:|"
  for ((i = 1; i <= n; ++i)); do
    local m b
    m=$(echo "${times[$i]}" | median)
    b=$(echo "${times[$i]}" | best)
    printf '| `%s` | %d ms | %d ms | %.2f | %d MiB |\n' "${!i//$root/.}" $((m / 1000)) $((b / 1000)) \
      "$(echo "$m $base" | awk '{print $1 / $2}')" $((memory[$i] / 1024))
  done
}

what="${1:-all}"
echo "Input: $(du -m video-only.264 | cut -f1) MB recording of 720p H.264 (10 minutes, 25 fps," \
  "4 Mbit/s); $(nproc) cores; page cache warm; outputs on $(df --output=fstype . | tail -n 1)."
if [ "$what" = video ] || [ "$what" = all ]; then
  rows=("dd if=video-only.264 of=copy.264 bs=1M status=none")
  vardel_rows -q video-only.264
  rows+=("ffmpeg -hide_banner -loglevel error -f h264 -r 25 -i video.h264 -c copy ffmpeg.mp4")
  compare "Video only" "${rows[@]}"
fi
if [ "$what" = audio ] || [ "$what" = all ]; then
  rows=("dd if=with-audio.264 of=copy.264 bs=1M status=none")
  vardel_rows -q with-audio.264
  rows+=("ffmpeg -hide_banner -loglevel error -f h264 -r 25 -i video.h264 -f alaw -ar 8000 -ac 1 -i audio.alaw -c:v copy -c:a aac ffmpeg.mp4")
  compare "Video with audio (G.711 to AAC)" "${rows[@]}"
fi
# The same job with the sounds that cost the AAC encoder most and least for their kind: speech
# over background noise, as recorders mostly hear it, and a steady tone, its worst case.
if [ "$what" = noisy ] || [ "$what" = all ]; then
  rows=("dd if=noisy-speech.264 of=copy.264 bs=1M status=none")
  vardel_rows -q noisy-speech.264
  rows+=("ffmpeg -hide_banner -loglevel error -f h264 -r 25 -i video.h264 -f alaw -ar 8000 -ac 1 -i noisy-speech.alaw -c:v copy -c:a aac ffmpeg.mp4")
  compare "Video with speech over noise" "${rows[@]}"
fi
if [ "$what" = tone ] || [ "$what" = all ]; then
  rows=("dd if=tone.264 of=copy.264 bs=1M status=none")
  vardel_rows -q tone.264
  rows+=("ffmpeg -hide_banner -loglevel error -f h264 -r 25 -i video.h264 -f alaw -ar 8000 -ac 1 -i tone.alaw -c:v copy -c:a aac ffmpeg.mp4")
  compare "Video with a steady tone" "${rows[@]}"
fi
# A folder of four recordings with sound: one at a time (the yardstick), one job per core (the
# default), two jobs (whatever the cores), and twice as many jobs as this machine's cores, each
# with its encoder thread beside it, to see what more threads than cores cost. Speech over noise,
# and the tone, whose encoder takes three times as long.
if [ "$what" = jobs ] || [ "$what" = all ]; then
  rounds="${ROUNDS:-5}"
  for folder in four-with-sound four-tones; do
    rows=()
    vardel_rows -q -j1 "$folder"
    vardel_rows -q "$folder"
    vardel_rows -q -j2 "$folder"
    vardel_rows -q -j$((2 * $(nproc))) "$folder"
    compare "A folder of four recordings with sound, side by side ($folder)" "${rows[@]}"
  done
  rounds="${ROUNDS:-11}"
fi
if [ "$what" = memory ] || [ "$what" = all ]; then
  mkdir -p pipe
  # Each round writes 2 GB: fewer rounds.
  rounds="${ROUNDS:-3}"
  rows=("dd if=big-frames.264 of=copy.264 bs=1M status=none")
  vardel_rows -q big-frames.264
  vardel_rows -q damaged-length.264
  rows+=("cat damaged-pipe.264 | $vardel -q -o pipe /dev/stdin")
  if [ -n "$before" ]; then rows+=("cat damaged-pipe.264 | $before -q -o pipe /dev/stdin"); fi
  compare "Memory, whatever a record claims" "${rows[@]}"
  rounds="${ROUNDS:-11}"
fi
if [ "$what" = cleanup ] || [ "$what" = all ]; then
  rounds="${ROUNDS:-3}"
  rows=()
  vardel_rows -q folder-1000
  vardel_rows -q folder-10000
  compare "A folder of 1,000 recordings, and of 10,000" "${rows[@]}"
  rounds="${ROUNDS:-11}"
fi
# Memory over a long run: 20,000 tiny recordings with sound, one job and two. The peak must not
# grow with the number of recordings (each one allocates and frees its encoder's state).
if [ "$what" = many ] || [ "$what" = all ]; then
  rounds="${ROUNDS:-1}"
  rows=()
  vardel_rows -q -j1 folder-20000-with-sound
  vardel_rows -q -j2 folder-20000-with-sound
  compare "A folder of 20,000 tiny recordings with sound" "${rows[@]}"
  rounds="${ROUNDS:-11}"
fi
# Records found again after damage: the recording with speech, whole and with 4 KiB of zeros every
# 16 MiB; and a gigabyte of random bytes, which vardel reads once to find that it holds no record.
if [ "$what" = damage ] || [ "$what" = all ]; then
  rows=("dd if=with-audio.264 of=copy.264 bs=1M status=none")
  vardel_rows -q with-audio.264
  vardel_rows -q damaged-zeros.264
  compare "A recording with damage in it" "${rows[@]}"
  rounds="${ROUNDS:-3}"
  rows=("cat random.264 > /dev/null")
  vardel_rows -q random.264
  compare "A gigabyte of random bytes" "${rows[@]}"
  rounds="${ROUNDS:-11}"
fi
# Describing recordings (--info) beside reading all their bytes (cat) and converting them: the
# folder of four ten-minute recordings with sound, the recording of frames larger than the
# reader's read-ahead, the folder of 1,000 small ones, and a gigabyte of damage (random bytes).
if [ "$what" = info ] || [ "$what" = all ]; then
  rounds="${ROUNDS:-5}"
  mkdir -p pipe
  rows=("cat four-with-sound/cam1.264 four-with-sound/cam2.264 four-with-sound/cam3.264 four-with-sound/cam4.264")
  vardel_rows --info four-with-sound
  vardel_rows --info --json four-with-sound
  vardel_rows -q four-with-sound
  compare "Describing a folder of four recordings (--info)" "${rows[@]}"
  rows=("cat big-frames.264")
  vardel_rows --info --json big-frames.264
  vardel_rows -q -o pipe big-frames.264
  compare "Describing a recording of frames of 15 MB (--info)" "${rows[@]}"
  rows=("find folder-1000 -name '*.264' -exec cat {} +")
  vardel_rows --info --json folder-1000
  vardel_rows -q folder-1000
  compare "Describing a folder of 1,000 small recordings (--info)" "${rows[@]}"
  rounds="${ROUNDS:-3}"
  rows=("cat random.264")
  vardel_rows --info --json random.264
  vardel_rows -q -o pipe random.264
  compare "Describing a gigabyte of random bytes (--info)" "${rows[@]}"
  rounds="${ROUNDS:-11}"
fi
# The dialog's thumbnails of a folder of 100 recordings (30 s each, 720p and 1080p), decoded one
# at a time and two at once, beside reading all their bytes (cat).
if [ "$what" = thumbnails ] || [ "$what" = all ]; then
  compare "Thumbnails of a folder of 100 recordings" \
    "cat thumbnails-100/*.264" \
    "$root/build/make-thumbnails thumbnails-100/*.264" \
    "$root/build/make-thumbnails --threads 2 thumbnails-100/*.264"
fi
# The dialog's list: how soon a folder's rows are there and described, and how long the
# interface thread went without answering meanwhile (the dialog offscreen; one line a run).
if [ "$what" = gui-list ] || [ "$what" = all ]; then
  echo
  echo "### The dialog's list of a folder ($rounds runs each)"
  for folder in folder-100-cameras folder-20000-with-sound; do
    for ((round = 0; round < rounds; ++round)); do
      printf '%s: ' "$folder"
      QT_QPA_PLATFORM=offscreen /usr/bin/time -f 'peak memory %M KiB' "$root/build/gui-list-timing" "$folder" 2>&1 |
        grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR | paste -sd ' '
    done
  done
  # The 100 recordings chosen a second after a folder whose recording takes minutes to read.
  printf 'folder-64-gib-sparse, then folder-100-cameras: '
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f 'peak memory %M KiB, %e s in all' "$root/build/gui-list-timing" \
    folder-64-gib-sparse folder-100-cameras 2>&1 | grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR | paste -sd ' '
fi
if [ "$what" = faststart ] || [ "$what" = all ]; then
  mkdir -p faststart
  rows=()
  vardel_rows -q -o faststart video-only.264
  vardel_rows -q -o faststart --faststart video-only.264
  compare "Index in front (--faststart)" "${rows[@]}"
fi
