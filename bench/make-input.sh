#!/usr/bin/env bash
# Makes the benchmark's input in bench/work/ (once): ten minutes of 720p H.264 at 25 frames a
# second and about 4 Mbit/s, as a security camera records it (libx264, a key frame every two
# seconds, SPS and PPS on each), ten minutes of G.711 A-law (speech, speech over noise, a steady
# tone), and recordings of the video with each.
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
if [ ! -f "$work/noisy-speech.alaw" ]; then
  # What recorders mostly hear: the same voice over steady background noise (pink, about -26 dBFS).
  ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$work/speech.wav" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:seed=7:sample_rate=8000" -filter_complex \
    "[0:a]aresample=8000[voice];[voice][1:a]amix=inputs=2:duration=first:normalize=0" -t 600 -ar 8000 -ac 1 \
    -f alaw "$work/noisy-speech.alaw"
fi
if [ ! -f "$work/tone.alaw" ]; then
  # A steady tone (1 kHz, half scale): the AAC encoder's worst case.
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=8000:duration=600" \
    -af volume=0.5 -f alaw "$work/tone.alaw"
fi
[ -f "$work/video-only.264" ] || "$root/build/make-recording" --video "$work/video.h264" -o "$work/video-only.264"
[ -f "$work/with-audio.264" ] || "$root/build/make-recording" --video "$work/video.h264" \
  --audio "$work/audio.alaw" -o "$work/with-audio.264"
[ -f "$work/noisy-speech.264" ] || "$root/build/make-recording" --video "$work/video.h264" \
  --audio "$work/noisy-speech.alaw" -o "$work/noisy-speech.264"
[ -f "$work/tone.264" ] || "$root/build/make-recording" --video "$work/video.h264" \
  --audio "$work/tone.alaw" -o "$work/tone.264"
ls -l "$work"
