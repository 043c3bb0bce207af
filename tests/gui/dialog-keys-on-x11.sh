#!/usr/bin/env bash
# vardel-gui driven by keys alone, under a window manager (openbox) on a virtual X display, as a
# person at a desktop would, started with a folder of five recordings and a 16-byte file that is
# no recording:
# - at the size the window opens with, the list shows all six rows, and the junk file's state
#   whole ("... not a recording?");
# - Tab from OK reaches cancel, and Enter there ends the program: nothing is converted;
# - Enter on "file" and on "folder" opens their pickers (Escape closes them, nothing is
#   converted); a folder typed into the folder box that is not there is refused, saying so, and
#   Enter converts nothing; one that is there is taken on Enter, and Enter goes on to OK, which
#   converts the folder;
# - Tab goes from the box row by row to the list, where Space leaves out the row in focus and
#   Down moves a row; one Tab leaves the list for OK, and Enter converts the rest; Shift+Tab back
#   into the list and Enter there converts them again.
# What is on the screen is read off screenshots by tesseract; the screenshots are kept in
# ARTEFACTS; what is on disk is checked with ffprobe. Usage: dialog-keys-on-x11.sh
# PATH/TO/vardel-gui [ARTEFACTS]
set -euo pipefail
source "$(dirname "$0")/on-x11.sh"
on_a_display_of_its_own "$@"
start_window_manager

mkdir "$work/keys"
for camera in 1 2 3 4 5; do cp "$demo" "$work/keys/ch0${camera}_20261201080000.264"; done
head -c 16 /dev/zero | tr '\0' 'Z' >"$work/keys/junk.264"

# Starts vardel-gui with the folder, waits until its list is read, and gives its window the focus.
start_with_the_folder() {
  start_gui "$work" keys
  xdotool windowactivate --sync "$window"
  sleep 1  # the list's details come from a thread of their own
}

# Types keys into whatever has the focus, as a keyboard does.
keys() {
  xdotool key --delay 100 "$@"
  sleep 0.3
}

# The MP4 files in the folder, by name, on one line.
mp4s() { (cd "$work/keys" && ls -- *.mp4 2>/dev/null | tr '\n' ' ') || true; }

# Waits for the window manager to give the focus to another window of the program (a picker)
# and puts it in $other.
await_other_window() {
  local deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    other="$(xdotool getactivewindow 2>/dev/null || true)"
    if [ -n "$other" ] && [ "$other" != "$window" ] &&
       [ "$(xprop -id "$other" _NET_WM_PID 2>/dev/null)" = "_NET_WM_PID(CARDINAL) = $pid" ]; then
      return 0
    fi
    sleep 0.2
  done
  fail "$1 opened no window of the program"
}

# Waits for window $1 to go.
await_gone() {
  local deadline=$((SECONDS + 30))
  while xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$2 stayed open"
    sleep 0.2
  done
}

# Waits for the notice of a batch, checks its counts and closes it with Enter.
expect_notice() {
  await_notice
  sleep 0.5
  screenshot "$notice" "$2"
  local words
  words="$(read_words "$2")"
  [[ "$words" == *"$1"* ]] || fail "the notice does not read \"$1\": $words"
  keys Return
  await_gone "$notice" "the notice"
}

# The list at the size the window opens with: five recordings and the junk file, its state whole.
start_with_the_folder
screenshot "$window" five-recordings-at-the-opening-size
# (tesseract reads the 0 of a name as O, or as two, at times.)
words="$(read_words five-recordings-at-the-opening-size | tr O 0)"
for camera in 1 2 3 4 5; do
  [[ "$words" =~ ch0+${camera}_20261201080000\.264 ]] || fail "the list at the opening size does not show ch0$camera: $words"
done
for expected in junk.264 "not a recording?"; do
  [[ "$words" == *"$expected"* ]] || fail "the list at the opening size does not show \"$expected\": $words"
done
echo "at the size it opens with, the list shows five recordings and the junk file's whole state"

# The window opens with OK in focus: Tab reaches cancel, and Enter there presses cancel.
keys Tab Return
expect_normal_end "Enter on cancel"
[ -z "$(mp4s)" ] || fail "Enter on cancel converted: $(mp4s)"
echo "Tab, Enter on cancel ended the program and converted nothing"

# Enter on the pickers' buttons opens them; a folder typed into its box is taken, and OK follows.
start_with_the_folder
keys Tab Tab Tab Return  # cancel, the file box, "file"
await_other_window "Enter on \"file\""
screenshot "$other" file-picker-from-enter
keys Escape
await_gone "$other" "the file picker"
keys Tab Tab Return  # the folder box, "folder"
await_other_window "Enter on \"folder\""
keys Escape
await_gone "$other" "the folder picker"
[ -z "$(mp4s)" ] || fail "the pickers' keys converted: $(mp4s)"
# A folder that is not there is refused where it was typed, and Enter converts nothing.
keys shift+Tab ctrl+a
xdotool type --delay 20 "$work/gone"
keys Return
screenshot "$window" a-typed-folder-refused
words="$(read_words a-typed-folder-refused)"
[[ "$words" == *"gone is not there"* ]] || fail "no reason shows for the folder typed that is not there: $words"
[ -z "$(mp4s)" ] || fail "Enter on a folder refused converted: $(mp4s)"
keys ctrl+a
xdotool type --delay 20 "$work/keys"
keys Return
expect_notice "5 converted, 1 failed" notice-after-a-typed-folder
for camera in 1 2 3 4 5; do
  ffprobe -v error "$work/keys/ch0${camera}_20261201080000.mp4" || fail "ch0$camera's MP4 is not readable"
done
[ ! -e "$work/keys/junk.mp4" ] || fail "the junk file left an MP4"
keys Escape
expect_normal_end Escape
echo "Enter opened the pickers from their buttons; the folder typed into its box was converted on Enter"

# Tab to the list, Space leaves rows out, one Tab leaves the list for OK.
rm "$work/keys/"*.mp4
start_with_the_folder
keys Tab Tab Tab Tab Tab Tab  # cancel, the file box, "file", the folder box, "folder", the list
keys space Down Down space  # ch01 and ch03 left out
screenshot "$window" two-rows-left-out-by-keys
keys Tab Return
expect_notice "3 converted, 1 failed" notice-after-tab-from-the-list
[ "$(mp4s)" = "ch02_20261201080000.mp4 ch04_20261201080000.mp4 ch05_20261201080000.mp4 " ] ||
  fail "Space and Tab in the list, Enter on OK converted: $(mp4s)"
rm "$work/keys/"*.mp4
# Enter in the list presses OK, the default.
keys shift+Tab Return
expect_notice "3 converted, 1 failed" notice-after-enter-in-the-list
[ "$(mp4s)" = "ch02_20261201080000.mp4 ch04_20261201080000.mp4 ch05_20261201080000.mp4 " ] ||
  fail "Enter in the list converted: $(mp4s)"
keys Escape
expect_normal_end Escape
echo "the list is one Tab stop; Space left rows out; Enter on OK and in the list converted the rest"
echo "screenshots in $artefacts"
