#!/usr/bin/env bash
# Runs lintian on a Debian package: scripts/lintian.sh [LINTIAN_OPTION]... PACKAGE.deb
# lintian is not meant to run as root (it unpacks and reads what others built, and says so), so
# when called as root it runs as nobody, on a copy of the package that nobody may read.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 [LINTIAN_OPTION]... PACKAGE.deb" >&2; exit 2; }
package="${*: -1}"
options=("${@:1:$#-1}")
[ -f "$package" ] || { echo "$0: no package $package" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  exec lintian "${options[@]}" "$package"
fi
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp "$package" "$copy/"
chmod 0755 "$copy"
chmod 0644 "$copy/$(basename "$package")"
cd "$copy"
runuser -u nobody -- lintian "${options[@]}" "$copy/$(basename "$package")"
