#!/usr/bin/env bash
# What `cmake --install` puts where: both programs, the desktop entry that starts the dialog,
# and the icon it names in the sizes desktops look for. Usage: install-layout.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in vardel vardel-gui; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
entry="$prefix/share/applications/vardel.desktop"
[ -f "$entry" ] || fail "no desktop entry"
for line in "Type=Application" "Name=Vardel" "Exec=vardel-gui" "Icon=vardel"; do
  grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/vardel.svg" ] || fail "no scalable icon"
for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vardel.png"
  [ -f "$icon" ] || fail "no ${size}-pixel icon"
  # The PNG header's width and height, big-endian at bytes 16 to 23.
  [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "the ${size}-pixel icon has another size"
done
echo "installed: both programs, the desktop entry and the icon in every size"
