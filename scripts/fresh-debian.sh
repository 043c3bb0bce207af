#!/usr/bin/env bash
# Runs a command as root on a fresh Debian 12, to prove that the README's commands need nothing
# they do not install themselves:
#   scripts/fresh-debian.sh [--with FILE]... 'cd /p && scripts/run.sh'
# The root is a minimal Debian 12 (debootstrap's minbase, plus git to fetch the project with),
# made from this machine's apt source. The committed project (not the changes in the working
# tree) is cloned to /p inside, each FILE given is copied to /in, and the command runs there with
# VARDEL_FRESH_ROOT=1 set. Needs root.
#
# The base root is made once and kept in $VARDEL_FRESH_DIR (default /var/tmp/vardel-fresh-debian);
# each run works in a copy of it, $VARDEL_FRESH_DIR/run, which stays for a look at the results
# until the next run. Exits with the command's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fresh="${VARDEL_FRESH_DIR:-/var/tmp/vardel-fresh-debian}"
base="$fresh/base"
run="$fresh/run"

usage() { echo "usage: $0 [--with FILE]... COMMAND" >&2; exit 2; }
files=()
while [ $# -gt 1 ] && [ "$1" = --with ]; do
  files+=("$(realpath "$2")")
  shift 2
done
[ $# -eq 1 ] || usage
command="$1"

if [ -n "${VARDEL_FRESH_ROOT:-}" ]; then
  echo "$0: this already is a fresh root; not making another inside it" >&2
  exit 1
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, mount, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || "$root/scripts/install-deps.sh" test

# The Debian mirror this machine installs from: deb822 sources first, then the one-line form.
mirror() {
  local uri
  uri="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
         grep -v security | head -n1 || true)"
  [ -n "$uri" ] || uri="$(sed -n 's/^deb  *\(\[[^]]*\] *\)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list \
                          /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v security | head -n1 || true)"
  echo "${uri:-http://deb.debian.org/debian}"
}

# Unmounts whatever is mounted below $1 (deepest first), so that nothing of the machine's own
# /dev or /proc is ever removed with the root.
unmount_below() {
  local mounts
  mounts="$(awk -v dir="$1/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r)"
  for mount in $mounts; do umount "$mount" 2>/dev/null || umount -l "$mount"; done
}

remove_root() {
  unmount_below "$1"
  rm -rf --one-file-system "$1"
}

# Only a folder of its own is ever cleared: a VARDEL_FRESH_DIR of / must not cost /run.
if [ -n "$(ls -A "$fresh" 2>/dev/null)" ] && [ ! -f "$fresh/.vardel-fresh-debian" ]; then
  echo "$0: $fresh holds files this script did not make; set VARDEL_FRESH_DIR to another folder" >&2
  exit 1
fi
mkdir -p "$fresh"
touch "$fresh/.vardel-fresh-debian"

if [ ! -f "$base/.complete" ]; then
  remove_root "$base"
  mkdir -p "$base"
  echo "Making a fresh Debian 12 root in $base (a few minutes) ..." >&2
  if ! debootstrap --variant=minbase --include=git bookworm "$base" "$(mirror)" >"$fresh/debootstrap.log" 2>&1; then
    tail -n 30 "$fresh/debootstrap.log" >&2
    echo "$0: debootstrap failed (the whole log is $fresh/debootstrap.log)" >&2
    exit 1
  fi
  touch "$base/.complete"
fi

remove_root "$run"
cp -a "$base" "$run"
trap 'unmount_below "$run"' EXIT
git clone -q "$root" "$run/p"
if [ ${#files[@]} -gt 0 ]; then
  mkdir -p "$run/in"
  cp "${files[@]}" "$run/in/"
fi
cp /etc/resolv.conf "$run/etc/resolv.conf"
mount -t proc proc "$run/proc"
# /dev as the machine has it, with pseudo-terminals of the root's own, as a booted system has
# them: apt runs dpkg on one to keep its log, and says "Can not write log (Is /dev/pts mounted?)"
# without. Where none can be mounted, the tests that need one skip.
mount --bind /dev "$run/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$run/dev/pts" ||
  echo "$0: no pseudo-terminals in the fresh root (apt will say it cannot write its log)" >&2

echo "Running on a fresh Debian 12: $command" >&2
status=0
chroot "$run" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  VARDEL_FRESH_ROOT=1 CI="${CI:-}" bash -c "$command" || status=$?
echo "fresh Debian 12: exit status $status" >&2
exit "$status"
