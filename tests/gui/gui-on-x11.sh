#!/usr/bin/env bash
# vardel-gui itself on a virtual X display of its own, as a person would start it:
# - with no arguments, its window comes up captioned "Vardel" and carrying the application icon,
#   and Escape closes it and ends the program normally;
# - started with a folder of one good and one broken recording, OK converts the good one, and
#   the notice says "Complete the task", "1 converted, 1 failed" and names the broken one; the
#   list showed the good one's first picture as its thumbnail (against ffmpeg's decode);
# - started with "--" before a recording named like an option, OK converts that recording, and
#   the notice shows the figures "147.2 kB in 51 ms (2.9 MB/s)" on one line, unbroken;
# - Escape during a batch of a large recording and a broken one asks whether to stop; when the
#   batch ends while that question is open, the question goes and the notice follows, naming the
#   broken recording.
# What the windows say is read off screenshots by tesseract; the screenshots are kept in
# ARTEFACTS. Usage: gui-on-x11.sh PATH/TO/vardel-gui [ARTEFACTS]
set -euo pipefail
source "$(dirname "$0")/on-x11.sh"
on_a_display_of_its_own "$@"
# With no arguments: caption, icon, Escape.
mkdir "$work/none"
start_gui "$work/none"
title="$(xprop -id "$window" _NET_WM_NAME)"
[ "$title" = '_NET_WM_NAME(UTF8_STRING) = "Vardel"' ] || fail "caption: $title"
icons="$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')"
for size in 16 32 48; do
  [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "no $size-pixel icon among: $icons"
done
close_with "$window" Escape
expect_normal_end Escape
echo "vardel-gui came up as Vardel with its icon and closed on Escape"

# A folder of one good and one broken recording, given on the command line.
mkdir "$work/rec"
cp "$demo" "$work/rec/good.264"
ln -s /nowhere/ch01.264 "$work/rec/broken.264"  # its drive is gone
start_gui "$work" rec
screenshot "$window" dialog-as-it-opens
xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 1000 480
sleep 0.5  # the list's details come from a thread of their own
screenshot "$window" dialog-large
# The list shows both recordings: the good one with its picture size and sound, the broken one
# with why it cannot be read and without a thumbnail; no note says thumbnails cannot be made.
words="$(read_words dialog-large)"
for expected in "good.264" "broken.264" "A-law" "no thumbnail" "cannot read"; do
  [[ "$words" == *"$expected"* ]] || fail "the list does not read \"$expected\": $words"
done
[[ "$words" != *"No thumbnails"* ]] || fail "the list says no thumbnails can be made: $words"
[[ "$words" =~ [0-9]+x[0-9]+ ]] || fail "the list shows no picture size: $words"
close_with "$window" Return
await_notice
sleep 0.5  # let it paint
screenshot "$notice" notice-one-converted-one-failed
words="$(read_words notice-one-converted-one-failed)"
for expected in "Complete the task" "1 converted, 1 failed" "broken.264"; do
  [[ "$words" == *"$expected"* ]] || fail "the notice does not read \"$expected\": $words"
done
close_with "$notice" Return
close_with "$window" Escape
expect_normal_end Escape
ffprobe -v error "$work/rec/good.mp4" || fail "good.mp4 is not a readable MP4"
[ ! -e "$work/rec/broken.mp4" ] || fail "the broken recording left broken.mp4"
# The good row's thumbnail is its first picture: ffmpeg's decode of good.mp4's first picture,
# scaled by area into the list's 64 x 36 box, shows on the screenshot taken before OK, within
# rounding.
ffmpeg -loglevel error -y -i "$work/rec/good.mp4" -frames:v 1 -pix_fmt rgb24 \
  -vf "scale=64:36:force_original_aspect_ratio=decrease:flags=area+accurate_rnd+full_chroma_int" "$work/first.ppm"
ffmpeg -loglevel error -y -i "$artefacts/dialog-large.png" -pix_fmt rgb24 "$work/screen.ppm"
read -r x y difference < <("$(dirname "$gui")/find-picture" "$work/screen.ppm" "$work/first.ppm")
awk -v d="$difference" 'BEGIN { exit !(d < 2.0) }' ||
  fail "no thumbnail on the screenshot is the first picture (closest at $x,$y: $difference a sample)"
echo "the list's thumbnail of good.264 is ffmpeg's first picture at $x,$y within $difference a sample"
echo "vardel-gui rec: \"Complete the task\", \"1 converted, 1 failed\", broken.264 named"

# "--" and a recording whose name starts with "-".
mkdir "$work/dash"
cp "$demo" "$work/dash/-x.264"
start_gui "$work/dash" -- -x.264
close_with "$window" Return
await_notice
sleep 0.5
screenshot "$notice" notice-after-double-dash
words="$(read_words notice-after-double-dash)"
[[ "$words" == *"1 converted, 0 failed"* ]] || fail "the notice does not read \"1 converted, 0 failed\": $words"
# (A run this short shows no speed: start-up would be most of it.)
read_lines notice-after-double-dash | grep -Eq '^[0-9.]+ k?B in [0-9.]+ m?s( \([0-9.]+ [kMG]?B/s\))?$' ||
  fail "the figures are not whole on a line of their own: $(read_lines notice-after-double-dash)"
close_with "$notice" Return
close_with "$window" Escape
expect_normal_end Escape
ffprobe -v error "$work/dash/-x.mp4" || fail "-x.mp4 is not a readable MP4"
echo "vardel-gui -- -x.264 converted -x.264, the figures on one line"

# A stop question that the batch's end overtakes. big.264 is the sample followed by 64 GiB of
# empty records (a sparse file, no disk space), far more than is read while the question is
# asked; cutting it back to the sample ends the batch.
mkdir "$work/stop"
cp "$demo" "$work/stop/big.264"
truncate -s 64G "$work/stop/big.264"
ln -s /nowhere/ch02.264 "$work/stop/broken.264"
start_gui "$work" stop
close_with "$window" Return
sleep 1
# The window, as tall as its content, has the room for the progress within it.
screenshot "$window" dialog-during-a-batch
words="$(read_words dialog-during-a-batch)"
# (Both recordings may have started at once: the last started is named.)
[[ "$words" =~ Converting\ [12]\ of\ 2: ]] || fail "the progress does not read \"Converting ... of 2\": $words"
close_with "$window" Escape
await_notice
question="$notice"
sleep 0.5
screenshot "$question" stop-question
words="$(read_words stop-question)"
[[ "$words" == *"Stop and close?"* ]] || fail "Escape did not ask whether to stop: $words"
truncate -s "$(stat -c %s "$demo")" "$work/stop/big.264"
deadline=$((SECONDS + 120))
while xwininfo -id "$question" 2>/dev/null | grep -q IsViewable; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the stop question stayed open after the batch ended"
  sleep 0.2
done
await_notice
sleep 0.5
screenshot "$notice" notice-after-the-question
words="$(read_words notice-after-the-question)"
for expected in "Complete the task" "1 converted, 1 failed" "broken.264"; do
  [[ "$words" == *"$expected"* ]] || fail "the notice after the question does not read \"$expected\": $words"
done
close_with "$notice" Return
close_with "$window" Escape
expect_normal_end Escape
ffprobe -v error "$work/stop/big.mp4" || fail "big.mp4 is not a readable MP4"
echo "vardel-gui stop: the question went when the batch ended, and the notice followed"
echo "screenshots in $artefacts"
