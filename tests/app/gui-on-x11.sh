#!/usr/bin/env bash
# vardel-gui itself on a virtual X display of its own: its window comes up captioned "Vardel"
# and carrying the application icon, and Escape closes it and ends the program normally.
# Usage: gui-on-x11.sh PATH/TO/vardel-gui
set -euo pipefail
gui="$1"
# Never the user's own display: the keys typed here would go to whatever has the focus there.
if [ -z "${VARDEL_ON_XVFB:-}" ]; then
  VARDEL_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
cd "$work"
QT_QPA_PLATFORM=xcb "$gui" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Vardel$' | head -n 1)" ||
  fail "no window captioned Vardel appeared"
title="$(xprop -id "$window" _NET_WM_NAME)"
[ "$title" = '_NET_WM_NAME(UTF8_STRING) = "Vardel"' ] || fail "caption: $title"
icons="$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')"
for size in 16 32 48; do
  [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "no $size-pixel icon among: $icons"
done

xdotool windowfocus --sync "$window"
xdotool key Escape
status=0
timeout 60 tail --pid="$pid" -f /dev/null || fail "Escape did not end the program"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "vardel-gui came up as Vardel with its icon and closed on Escape"
