#!/usr/bin/env bash
# Makes the benchmark's input in bench/work/ (once): ten minutes of 720p H.264 at 25 frames a
# second and about 4 Mbit/s, as a security camera records it (libx264, a key frame every two
# seconds, SPS and PPS on each), ten minutes of G.711 A-law (speech, speech over noise, a steady
# tone), and recordings of the video with each; folders of four recordings with sound; for the
# memory case, recordings of frames larger than the reader's read-ahead and of damaged lengths;
# for the clean-up case, folders of 1,000 and 10,000 small recordings; for the many-recordings
# case, 20,000 tiny recordings with sound; for the damage case, a recording with runs of zeros and
# a gigabyte of random bytes; for the thumbnail case, a folder of 100 recordings of 30 seconds.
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

# Two seconds of 4K, lossless: every frame larger than the reader's 1 MiB read-ahead.
if [ ! -f "$work/big-frames.264" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3840x2160:rate=25 -t 2 \
    -vf noise=alls=60:allf=t -c:v libx264 -preset ultrafast -qp 0 -g 25 -bf 0 \
    -x264-params repeat-headers=1 -f h264 "$work/big-frames.h264"
  "$root/build/make-recording" --video "$work/big-frames.h264" -o "$work/big-frames.264"
fi
# Ten seconds of the camera's video, then a record whose length claims 2^31 - 16 bytes: in a file
# that holds them (2.2 GB, the rest a hole), and in one that ends 287 MB into them (read through
# a pipe, where nobody knows the end beforehand).
if [ ! -f "$work/damaged-pipe.264" ]; then
  ffmpeg -hide_banner -loglevel error -y -i "$work/video.h264" -frames:v 250 -c copy -f h264 "$work/ten-seconds.h264"
  "$root/build/make-recording" --video "$work/ten-seconds.h264" --plain -o "$work/ten-seconds.264"
  { cat "$work/ten-seconds.264"; printf '01d\013\360\377\377\177\000\000\000\000'; } > "$work/damaged-length.264"
  cp "$work/damaged-length.264" "$work/damaged-pipe.264"
  truncate -s 2200M "$work/damaged-length.264"
  cat "$work/video-only.264" >> "$work/damaged-pipe.264"
fi
# Four ten-minute recordings in a folder (as hard links), for recordings converted side by side:
# of speech over noise, and of the tone.
for sound in noisy-speech:four-with-sound tone:four-tones; do
  [ -d "$work/${sound#*:}" ] && continue
  mkdir -p "$work/${sound#*:}.part"
  for i in 1 2 3 4; do ln "$work/${sound%%:*}.264" "$work/${sound#*:}.part/cam$i.264"; done
  mv "$work/${sound#*:}.part" "$work/${sound#*:}"
done
# One small recording (a 320x240 frame), 1,000 and 10,000 times in a folder (as hard links).
for n in 1000 10000; do
  [ -d "$work/folder-$n" ] && continue
  if [ ! -f "$work/small.264" ]; then
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 \
      -c:v libx264 -f h264 "$work/small.h264"
    "$root/build/make-recording" --video "$work/small.h264" -o "$work/small.264"
  fi
  rm -rf "$work/folder-$n.part"
  mkdir -p "$work/folder-$n.part"
  for ((i = 0; i < n; ++i)); do ln "$work/small.264" "$work/folder-$n.part/rec-$i.264"; done
  mv "$work/folder-$n.part" "$work/folder-$n"
done
# For the dialog's list: ten seconds of 720p camera video with sound, 100 times in a folder (as
# hard links).
# folder_of_links FOLDER COUNT RECORDING PREFIX [RECORDING PREFIX]...: FOLDER with COUNT hard links
# to each RECORDING, named PREFIX-0.264 on; made under another name and moved in place whole, so
# that a cut-short run leaves no half folder that the next run would take as made.
folder_of_links() {
  local folder=$1 count=$2
  shift 2
  rm -rf "$folder.part"
  mkdir -p "$folder.part"
  for ((i = 0; i < count; ++i)); do
    for ((pair = 1; pair < $#; pair += 2)); do
      local recording=${!pair} next=$((pair + 1))
      ln "$recording" "$folder.part/${!next}-$i.264"
    done
  done
  mv "$folder.part" "$folder"
}
if [ ! -d "$work/folder-100-cameras" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -c:v libx264 \
    -preset ultrafast -g 50 -bf 0 -x264-params repeat-headers=1 -f h264 "$work/camera.h264"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 \
    -f alaw "$work/camera.alaw"
  "$root/build/make-recording" --video "$work/camera.h264" --audio "$work/camera.alaw" -o "$work/camera.264"
  folder_of_links "$work/folder-100-cameras" 100 "$work/camera.264" cam
fi
# A recording of 64 GiB of nothing (a sparse file, no room on disk): all of it is read to find
# no record.
if [ ! -d "$work/folder-64-gib-sparse" ]; then
  mkdir -p "$work/folder-64-gib-sparse"
  truncate -s 64G "$work/folder-64-gib-sparse/nothing.264"
fi
# For the many-recordings case: a fifth of a second of small video with sound, 20,000 times in a
# folder (as hard links), as a recorder that cuts at every motion leaves them.
if [ ! -d "$work/folder-20000-with-sound" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 0.2 \
    -c:v libx264 -preset ultrafast -f h264 "$work/tiny.h264"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 \
    -f alaw "$work/tiny.alaw"
  "$root/build/make-recording" --video "$work/tiny.h264" --audio "$work/tiny.alaw" -o "$work/tiny.264"
  folder_of_links "$work/folder-20000-with-sound" 20000 "$work/tiny.264" rec
fi
# For the damage case: the recording with speech with 4 KiB of zeros every 16 MiB (bad sector
# runs, each in the middle of some record), and a gigabyte of random bytes, which holds no record.
if [ ! -f "$work/damaged-zeros.264" ]; then
  cp "$work/with-audio.264" "$work/damaged-zeros.264.part"
  size=$(stat -c %s "$work/damaged-zeros.264.part")
  for ((at = 16 << 20; at < size; at += 16 << 20)); do
    dd if=/dev/zero of="$work/damaged-zeros.264.part" bs=4096 count=1 seek=$((at / 4096 + 7)) conv=notrunc status=none
  done
  mv "$work/damaged-zeros.264.part" "$work/damaged-zeros.264"
fi
# For the thumbnail case: 100 recordings of 30 seconds (as hard links), 50 of the camera's 720p
# video and 50 of 1080p at 6 Mbit/s, as a folder copied off a recorder of both kinds of camera.
if [ ! -d "$work/thumbnails-100" ]; then
  ffmpeg -hide_banner -loglevel error -y -i "$work/video.h264" -frames:v 750 -c copy -f h264 "$work/thirty-720p.h264"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 30 \
    -c:v libx264 -preset ultrafast -b:v 6M -maxrate 6M -bufsize 12M -g 50 -bf 0 \
    -x264-params repeat-headers=1 -f h264 "$work/thirty-1080p.h264"
  for size in 720p 1080p; do
    "$root/build/make-recording" --video "$work/thirty-$size.h264" --audio "$work/audio.alaw" -o "$work/thirty-$size.264"
  done
  folder_of_links "$work/thumbnails-100" 50 "$work/thirty-720p.264" cam-720p "$work/thirty-1080p.264" cam-1080p
fi
if [ ! -f "$work/random.264" ]; then
  head -c 1G /dev/urandom > "$work/random.264.part"
  mv "$work/random.264.part" "$work/random.264"
fi
ls -l "$work"
