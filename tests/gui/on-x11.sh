# What the scripts that drive vardel-gui on a virtual X display share: the display of their own,
# starting the program and waiting for its windows, screenshots and the words tesseract reads
# off them. Sourced by a script run as SCRIPT PATH/TO/vardel-gui [ARTEFACTS], which then has
# $gui, $artefacts (the screenshots are kept there), $demo and a scratch folder $work.

# Never the user's own display: the keys typed here would go to whatever has the focus there.
# Runs the calling script again on an X server of its own, at a desktop's size.
on_a_display_of_its_own() {
  if [ -z "${VARDEL_ON_XVFB:-}" ]; then
    VARDEL_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$(realpath "$1")" "${2:-$(mktemp -d)}"
  fi
  gui="$1"
  artefacts="$2"
  demo="$(cd "$(dirname "$0")/../.." && pwd)/samples/demo.264"
  mkdir -p "$artefacts"
  work="$(mktemp -d)"
  pid=
  window_manager=
  trap end_session EXIT
}

# What was started here goes with the script: the program, the window manager, the scratch folder.
end_session() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$window_manager" ] && kill "$window_manager" 2>/dev/null
  rm -rf "$work"
}

# Openbox on the display, as a desktop has a window manager: it gives the focus to the window
# that is mapped or activated, and the keys typed go there.
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  window_manager=$!
  local deadline=$((SECONDS + 30))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ "$SECONDS" -lt "$deadline" ] || fail "openbox did not start"
    sleep 0.1
  done
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts vardel-gui in folder $1 with the other arguments and waits for its window.
start_gui() {
  local folder="$1"
  shift
  (cd "$folder" && exec env QT_QPA_PLATFORM=xcb "$gui" "$@") &
  pid=$!
  window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Vardel$' | head -n 1)" ||
    fail "no window captioned Vardel appeared"
}

# Waits for a second window captioned Vardel, the notice, and puts it in $notice.
await_notice() {
  local deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    notice="$(xdotool search --onlyvisible --name '^Vardel$' | grep -vx "$window" | head -n 1 || true)"
    [ -n "$notice" ] && return 0
    sleep 0.2
  done
  fail "no notice appeared after OK"
}

# Saves a picture of window $1 as $artefacts/$2.png.
screenshot() {
  local info x y width height
  info="$(xwininfo -id "$1")"
  x="$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")"
  y="$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")"
  width="$(awk '/Width:/ {print $NF}' <<<"$info")"
  height="$(awk '/Height:/ {print $NF}' <<<"$info")"
  # The pointer, out of the way: over a word it hides letters from the OCR. (Not --sync: a
  # pointer already in the corner does not move, and xdotool would wait for it in vain.)
  xdotool mousemove 4000 4000 2>/dev/null || true
  sleep 0.1
  ffmpeg -loglevel error -y -f x11grab -video_size "${width}x${height}" -grab_x "$x" -grab_y "$y" \
    -i "$DISPLAY" -frames:v 1 "$artefacts/$2.png"
}

# The words tesseract reads in $artefacts/$1.png, on one line (enlarged first: screen fonts are
# small for it).
read_words() {
  ffmpeg -loglevel error -y -i "$artefacts/$1.png" -vf "scale=iw*3:ih*3:flags=lanczos" "$work/large.png"
  tesseract "$work/large.png" - 2>/dev/null | tr -s ' \n' ' '
}

# The lines tesseract reads in $artefacts/$1.png, as they are on the screen.
read_lines() {
  ffmpeg -loglevel error -y -i "$artefacts/$1.png" -vf "scale=iw*3:ih*3:flags=lanczos" "$work/large.png"
  tesseract "$work/large.png" - 2>/dev/null
}

# Ends the program with a key in its window and checks that it ended normally.
close_with() {
  xdotool windowfocus --sync "$1"
  xdotool key "$2"
}
expect_normal_end() {
  local status=0
  timeout 60 tail --pid="$pid" -f /dev/null || fail "$1 did not end the program"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit status $status"
}

