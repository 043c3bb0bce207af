#!/usr/bin/env bash
# Makes samples/demo.264: five seconds of a small test picture (libx264, key frame every second,
# SPS and PPS on every key frame) with spoken A-law audio, wrapped by the project's own
# recording writer. Needs ffmpeg and espeak-ng (scripts/install-deps.sh test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" tests
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 5 \
  -c:v libx264 -preset medium -crf 30 -g 25 -bf 0 -pix_fmt yuv420p \
  -x264-params repeat-headers=1 -f h264 "$work/video.h264"
espeak-ng -w "$work/speech.wav" "This is the Vardel demo recording. One, two, three, four, five."
ffmpeg -hide_banner -loglevel error -i "$work/speech.wav" -af apad -t 5 -ar 8000 -ac 1 \
  -f alaw "$work/audio.alaw"
"$root/build/make-recording" --video "$work/video.h264" --audio "$work/audio.alaw" --fps 25 \
  --codec 0 -o "$root/samples/demo.264"
ls -l "$root/samples/demo.264"
