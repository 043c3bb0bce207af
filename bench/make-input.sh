#!/usr/bin/env bash
# Makes the benchmark's input in bench/work/ (once): ten minutes of 720p H.264 at 25 frames a
# second and about 4 Mbit/s, as a security camera records it (libx264, a key frame every two
# seconds, SPS and PPS on each), ten minutes of G.711 A-law, and recordings of both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/bench/work"
mkdir -p "$work"
"$root/scripts/build.sh" >/dev/null
if [ ! -f "$work/video.h264" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 600 \
    -c:v libx264 -preset ultrafast -b:v 4M -maxrate 4M -bufsize 8M -g 50 -bf 0 \
    -x264-params repeat-headers=1 -f h264 "$work/video.h264.part"
  mv "$work/video.h264.part" "$work/video.h264"
fi
if [ ! -f "$work/audio.alaw" ]; then
  # Speech-like sound: a voice repeated over the ten minutes.
  espeak-ng -w "$work/speech.wav" "This is camera one. Motion detected at the front door. Recording continues." 
  ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$work/speech.wav" -t 600 -ar 8000 -ac 1 \
    -f alaw "$work/audio.alaw"
fi
[ -f "$work/video-only.264" ] || "$root/build/make-recording" --video "$work/video.h264" -o "$work/video-only.264"
[ -f "$work/with-audio.264" ] || "$root/build/make-recording" --video "$work/video.h264" \
  --audio "$work/audio.alaw" -o "$work/with-audio.264"
ls -l "$work"
