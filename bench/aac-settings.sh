#!/usr/bin/env bash
# Measures settings of the AAC encoder against each other, through the encoder stage itself
# (build/encode-aac): the quality by the signal-to-noise ratio of the sound decoded again by
# ffmpeg, after the priming, against the G.711 sound that went in; the cost by the instructions
# the stage executes (valgrind's callgrind: the same count on every run, however busy the
# machine). Prints a markdown table; the chosen settings are the first row.
#   bench/aac-settings.sh ["LABEL|encode-aac options" ...]
# Needs ffmpeg, espeak-ng and valgrind.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/bench/work/aac"
mkdir -p "$work"
"$root/scripts/build.sh" >/dev/null
encode="$root/build/encode-aac"
cd "$work"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# The sounds, 25 s each: speech (espeak-ng) in A-law and mu-law, the same over pink noise at about
# -26 dBFS, quiet pink noise alone (-50 dBFS, a room with nobody in it), and a steady 1 kHz tone.
if [ ! -f tone.alaw ]; then
  espeak-ng -w speech.wav "This is camera one. Motion detected at the front door. Recording continues.
    A delivery van stopped at the gate at fourteen twenty, the driver left a parcel by the steps and
    drove north. Nobody else came to the door in the next hour. The lights in the yard turned on at
    dusk, as they do every evening, and the dog barked twice when the neighbour walked past with his
    bicycle. Camera two shows the parking lot, where three cars were parked all afternoon."
  for law in alaw mulaw; do
    ff -i speech.wav -t 25 -ar 8000 -ac 1 -f $law speech.$law
    ff -i speech.wav -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:seed=7:sample_rate=8000" \
      -filter_complex "[0:a]aresample=8000[s];[s][1:a]amix=inputs=2:duration=first:normalize=0" \
      -t 25 -ar 8000 -ac 1 -f $law noisy.$law
  done
  ff -f lavfi -i "anoisesrc=color=pink:amplitude=0.003:seed=3:sample_rate=8000:duration=25" -f alaw quiet.alaw
  ff -f lavfi -i "sine=frequency=1000:sample_rate=8000:duration=25" -af volume=0.5 -f alaw tone.alaw
fi
sounds=(speech.alaw speech.mulaw noisy.alaw noisy.mulaw quiet.alaw tone.alaw)
for sound in "${sounds[@]}"; do
  [ -f "$sound.s16" ] || ff -f "${sound#*.}" -ar 8000 -ac 1 -i "$sound" -f s16le "$sound.s16"
done

settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
  settings=(
    "chosen|"
    "PNS on|--option aac_pns=1"
    "intensity stereo off|--option aac_is=0"
    "M/S off|--option aac_ms=0"
    "TNS on|--option aac_tns=1"
    "cutoff 3800 Hz|--cutoff 3800"
    "cutoff 3400 Hz|--cutoff 3400"
    "32 kbit/s|--bit-rate 32000"
    "48 kbit/s|--bit-rate 48000"
    "twoloop coder|--option aac_coder=twoloop"
    "constant quality 120|--quality 120"
    "constant quality 140|--quality 140"
    "LTP (not AAC-LC)|--option aac_ltp=1"
    "main prediction (not AAC-LC)|--option aac_pred=1"
  )
fi

echo "| Setting | SNR dB: speech A / mu | noisy A / mu | quiet | tone | kbit/s: speech / noisy / tone | Minstr per 10 s: speech / noisy / quiet / tone |"
echo "|:---|---:|---:|---:|---:|---:|---:|"
for setting in "${settings[@]}"; do
  label="${setting%%|*}"
  read -r -a options <<<"${setting#*|}"
  snr=() kbps=() cost=()
  for sound in "${sounds[@]}"; do
    law="${sound#*.}"
    # A setting the encoder refuses, or a stream a decoder refuses, has no figures.
    if result=$("$encode" "${options[@]}" --law "$law" "$sound" out.aac 2>/dev/null) &&
      ff -i out.aac -ac 1 -ar 8000 -f s16le out.s16 2>/dev/null; then
      read -r priming bytes <<<"$result"
      snr+=("$("$encode" --snr "$sound.s16" out.s16 "$priming")")
      kbps+=("$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b * 8 / 25 / 1000 }')")
    else
      snr+=("-") kbps+=("-")
    fi
  done
  for sound in speech.alaw noisy.mulaw quiet.alaw tone.alaw; do
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --toggle-collect='vardel::CAacTranscoder::Encode(*' --toggle-collect='vardel::CAacTranscoder::Flush(*' \
      "$encode" "${options[@]}" --law "${sound#*.}" "$sound" out.aac 2>&1 | awk '/Collected/ { print $4 }' || true)
    cost+=("$(awk -v n="${instructions:-0}" 'BEGIN { if (n == 0) print "-"; else printf "%.1f", n / 2.5 / 1e6 }')")
  done
  echo "| $label | ${snr[0]} / ${snr[1]} | ${snr[2]} / ${snr[3]} | ${snr[4]} | ${snr[5]} |" \
    "${kbps[0]} / ${kbps[2]} / ${kbps[5]} | ${cost[0]} / ${cost[1]} / ${cost[2]} / ${cost[3]} |"
done
