#!/usr/bin/env bash
# Runs the benchmark: vardel beside a plain copy of the same bytes (dd) and beside ffmpeg doing
# the same job, all in one hyperfine run so that the machine's noise hits each alike. Prints
# markdown tables (times and ratios) and the peak memory of each command.
#   bench/run.sh [video|audio|faststart|all]   (default: all)
# Needs hyperfine and GNU time (apt-get install hyperfine time); makes its input on first use.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/bench/work"
"$root/bench/make-input.sh" >/dev/null
cd "$work"
vardel="$root/build/vardel"
runs="${RUNS:-10}"
# Each run starts without dirty pages and without an output to replace.
prepare='sh -c "rm -f copy.264 video-only.mp4 with-audio.mp4 ffmpeg.mp4; sync"'

compare() {
  local title="$1"; shift
  echo
  echo "### $title"
  echo
  hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-markdown /tmp/vardel-bench.md "$@" >/dev/null
  cat /tmp/vardel-bench.md
  echo
  echo "| Command | Peak memory |"
  echo "|:---|---:|"
  for command in "$@"; do
    eval "$prepare"
    kb=$(/usr/bin/time -f %M sh -c "exec $command" 2>&1 >/dev/null | tail -n 1)
    echo "| \`$command\` | $((kb / 1024)) MiB |"
  done
}

what="${1:-all}"
echo "Input: $(du -m video-only.264 | cut -f1) MB of 720p H.264 (10 minutes, 25 fps), $(nproc) cores."
if [ "$what" = video ] || [ "$what" = all ]; then
  compare "Video only" \
    "dd if=video-only.264 of=copy.264 bs=1M status=none" \
    "$vardel -q video-only.264" \
    "ffmpeg -hide_banner -loglevel error -f h264 -r 25 -i video.h264 -c copy ffmpeg.mp4"
fi
