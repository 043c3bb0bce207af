#!/usr/bin/env bash
# What an installation holds and where: both programs, the desktop entry that offers the dialog
# for recordings (and never for folders), the recordings' file type, the icon in the sizes desktops look for,
# the manual pages, the bash completion, the copyright and the changelog. Checked on what
# `cmake --install` puts under a prefix or, with --package, on the Debian package that
# `cpack -G DEB` makes, whose control fields are checked too, and which lintian must pass without
# an error or a warning.
# Usage: install-layout.sh BUILD_DIR SAMPLE.264 [--package]
set -euo pipefail
build="$1"
sample="$2"
mode="${3:-install}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v xdg-mime >/dev/null || fail "xdg-mime (xdg-utils) is not installed"

# The installed tree under PREFIX (/usr in a package).
check_tree() {
  local prefix="$1"
  for program in vardel vardel-gui; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  done

  local entry="$prefix/share/applications/vardel.desktop"
  [ -f "$entry" ] || fail "no desktop entry"
  for line in "Type=Application" "Name=Vardel" "Exec=vardel-gui %F" "Icon=vardel" \
              "MimeType=application/x-vardel-recording;"; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
  done
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"

  [ -f "$prefix/share/icons/hicolor/scalable/apps/vardel.svg" ] || fail "no scalable icon"
  for size in 16 32 48 64 128 256; do
    local icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vardel.png"
    [ -f "$icon" ] || fail "no ${size}-pixel icon"
    # The PNG header's width and height, big-endian at bytes 16 to 23.
    [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
      fail "the ${size}-pixel icon has another size"
  done

  # The desktop's own tools, on a copy: shared-mime-info must know a recording by its content
  # type, and the applications' database must name the entry for it. Never for folders: where no
  # file manager is installed, the first entry that claims them becomes their default, and
  # opening any folder would start vardel-gui.
  local share="$work/share"
  rm -rf "$share" && mkdir -p "$share"
  cp -r "$prefix/share/mime" "$prefix/share/applications" "$share/"
  update-mime-database "$share/mime" >"$work/mime-database.log" 2>&1 ||
    fail "shared-mime-info refuses the file type: $(cat "$work/mime-database.log")"
  update-desktop-database "$share/applications" 2>"$work/desktop-database.log" ||
    fail "the desktop database refuses the entry: $(cat "$work/desktop-database.log")"
  cp "$sample" "$work/ch01.264"
  local type
  type="$(env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$share:/usr/share" \
          gio info -a standard::content-type "$work/ch01.264" | sed -n 's/^ *standard::content-type: //p')"
  [ "$type" = application/x-vardel-recording ] || fail "a recording is taken for '$type'"
  grep -qxF "application/x-vardel-recording=vardel.desktop;" "$share/applications/mimeinfo.cache" ||
    fail "the applications' database does not offer vardel-gui for recordings"
  # What xdg-open would start, asked as it asks, on a desktop with no other application.
  local mime expected answer
  while read -r mime expected; do
    answer="$(env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$work/none" XDG_CONFIG_DIRS="$work/none"               XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$share" xdg-mime query default "$mime")"
    [ "$answer" = "$expected" ] || fail "xdg-mime names '$answer' as the default for $mime, not '$expected'"
  done <<'DEFAULTS'
application/x-vardel-recording vardel.desktop
inode/directory
DEFAULTS

  for page in vardel vardel-gui; do
    local gz="$prefix/share/man/man1/$page.1.gz"
    [ -f "$gz" ] || fail "no manual page $page(1)"
    gzip -t "$gz" || fail "$page.1.gz is not gzip"
    # As Debian compresses: no file name and no time stamp in the header (flags byte 3, time 4-7).
    [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')" = 0000000000 ] || fail "$page.1.gz carries a name or a time"
    zcat "$gz" | grep -q "^\.TH VARDEL" || fail "$page.1.gz is not a manual page"
  done

  local completion="$prefix/share/bash-completion/completions/vardel"
  [ -f "$completion" ] || fail "no bash completion"
  bash -n "$completion" || fail "the bash completion does not parse"

  local copyright="$prefix/share/doc/vardel/copyright"
  [ -f "$copyright" ] || fail "no copyright file"
  grep -qx "License: GPL-2.0-or-later" "$copyright" || fail "the copyright file does not name GPL-2.0-or-later"

  # The changelog's newest entry is the version installed.
  local changelog="$prefix/share/doc/vardel/changelog.gz"
  [ -f "$changelog" ] || fail "no changelog"
  [ "$(od -An -tx1 -j3 -N5 "$changelog" | tr -d ' \n')" = 0000000000 ] || fail "changelog.gz carries a name or a time"
  zcat "$changelog" >"$work/changelog"
  local version
  version="$("$build/vardel" --version | sed -n 's/^vardel //p')"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's newest entry is not vardel $version"
}

# The Debian package that holds the library file SONAME on this system.
owner_of() {
  dpkg -S "*/$1" 2>/dev/null | sed -n '1s/:.*//p' | grep . || fail "no package here holds $1"
}

if [ "$mode" = install ]; then
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  check_tree "$work/prefix"
  echo "installed: both programs, desktop entry, file type, icons, manual pages, completion, copyright"
  exit 0
fi

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/package/vardel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single vardel_*.deb"
deb="${debs[0]}"
version="$("$build/vardel" --version | sed -n 's/^vardel //p')"
architecture="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "vardel_${version}_${architecture}.deb" ] || fail "the package is named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = vardel ] || fail "the package is not called vardel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not vardel's"

# Whatever the programs link comes from dpkg-shlibdeps; the libraries that vardel opens by name
# must be there too: the packages that hold those files here, or a package they provide.
depends=",$(dpkg-deb -f "$deb" Depends | tr -d ' '),"
depends_on() { [[ $depends == *",$1,"* || $depends == *",$1("* ]]; }
depends_on libc6 || fail "no dependencies from dpkg-shlibdeps: $depends"
depends_on libqt6widgets6 || fail "no dependency on Qt for vardel-gui: $depends"
sonames="$(strings -a "$build/vardel" | grep -E '^lib(avcodec|avutil)\.so\.[0-9]+$' | sort -u)"
[ "$(echo "$sonames" | wc -l)" -eq 2 ] || fail "vardel does not open libavcodec and libavutil by soname: $sonames"
for soname in $sonames; do
  owner="$(owner_of "$soname")"
  provided="$(dpkg-query -W -f='${Provides}' "$owner" | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')"
  found=""
  for name in "$owner" $provided; do depends_on "$name" && found=yes; done
  [ -n "$found" ] || fail "the package does not depend on $owner, which holds $soname: $depends"
done

# Everything belongs to root; the programs are stripped.
if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then fail "files not owned by root"; fi
dpkg-deb -x "$deb" "$work/root"
for program in vardel vardel-gui; do
  file "$work/root/usr/bin/$program" | grep -q ", stripped" || fail "usr/bin/$program is not stripped"
done
check_tree "$work/root/usr"

# Debian's own judge of packages. Its informational tags (hardening, say) depend on how the
# build was configured, so they fail only CI's check of the package scripts/package.sh makes.
"$(dirname "$0")/../../scripts/lintian.sh" --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian finds fault with the package: $(cat "$work/lintian.log")"
echo "packaged: $(basename "$deb"), Depends: $(dpkg-deb -f "$deb" Depends)"
