#!/usr/bin/env bash
# Renders the application icon (src/gui/resources/vardel.svg) into the PNG sizes that vardel-gui
# carries and installs. Needs ImageMagick; run it after changing the drawing, and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/../src/gui/resources"
for size in 16 32 48 64 128 256; do
  convert -background none vardel.svg -resize "${size}x${size}" "vardel-${size}.png"
done
