#!/usr/bin/env bash
# Opens a page of this folder in headless Chromium on an MP4 and prints the page's findings (one
# JSON line) on stdout. Usage: play-in-chromium.sh PAGE FILE.mp4 [QUERY]
# (play.html with QUERY "seek=SECONDS"; frames.html with "fps=RATE&count=FRAMES").
set -euo pipefail
page="$1"
media="$(realpath "$2")"
query="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
browser=""
cleanup() {
  # The browser runs in a process group of its own (setsid): end all of it, then tidy up.
  if [ -n "$browser" ]; then
    kill -- "-$browser" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 -- "-$browser" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cp "$here/$page" "$here/page.js" "$work/"
ln -s "$media" "$work/media.mp4"
# File pages may read the media beside them (Web Audio and the canvas see real samples);
# playback may start without a click.
setsid chromium --headless --no-sandbox --disable-gpu --no-first-run \
  --autoplay-policy=no-user-gesture-required --allow-file-access-from-files \
  --enable-logging=stderr --v=0 --user-data-dir="$work/profile" \
  "file://$work/$page?src=media.mp4&$query" >"$work/log" 2>&1 &
browser=$!

for _ in $(seq 1 600); do  # 60 s at most
  grep -q '"RESULT ' "$work/log" && break
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.1
done
line="$(grep -o 'RESULT {.*}' "$work/log" | head -n 1 || true)"
if [ -z "$line" ]; then
  echo "play-in-chromium: the page reported nothing; the browser's last words:" >&2
  grep -v dbus "$work/log" | tail -n 20 >&2
  exit 1
fi
echo "${line#RESULT }"
