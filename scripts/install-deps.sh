#!/usr/bin/env bash
# Installs the Debian packages the project needs: "build" for the programs, "package" for them
# and their Debian package, "test" for all that and the tests. Installs only what is missing, so a
# prepared machine needs no root.
set -euo pipefail

# Qt 6 Widgets for vardel-gui, and a font for its texts; dpkg-buildflags (dpkg-dev) gives the
# compiler flags of a Debian package, which scripts/build.sh builds with.
build_packages=(g++ cmake ninja-build pkg-config libavcodec-dev libavutil-dev
                qt6-base-dev qt6-base-dev-tools fonts-dejavu-core dpkg-dev)
# CPack's Debian generator finds the libraries the programs need with file and dpkg-shlibdeps.
package_packages=(file)
# ffmpeg, mediainfo, chromium and GStreamer (its MP4 demuxer, H.264 parser and libav decoders)
# judge what vardel writes; espeak-ng speaks the test sound; an X server without a screen, a
# window manager (openbox) that gives the keys typed to the window in focus, the tools that type
# them and look at the windows, and tesseract, which reads what vardel-gui's windows say off
# their pictures, run vardel-gui's tests.
test_packages=(googletest libgtest-dev libgmock-dev ffmpeg mediainfo espeak-ng sox chromium
               gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
               xvfb xauth xdotool x11-utils tesseract-ocr openbox)
# The reliability checks: libFuzzer and the sanitizers' runtimes (clang), memcheck.
test_packages+=(clang libclang-rt-14-dev valgrind)
# What checks the manual pages, the completion, the desktop files (and what a desktop opens with
# them, xdg-utils) and the Debian package, and what makes the fresh Debian root in which CI tries
# the main command.
test_packages+=(groff-base man-db bash-completion desktop-file-utils shared-mime-info libglib2.0-bin
                xdg-utils lintian debootstrap)
# A vfat file system for the tests of outputs on media without unnamed files: an image made by
# mkfs.vfat, mounted through FUSE where the kernel has no vfat of its own.
test_packages+=(dosfstools fusefat)
# strace holds a system call's return back, to make the moment a signal must not fall into
# long enough to hit; GNU parallel runs the README's recipe for spreading recordings over jobs.
test_packages+=(strace parallel)
# zip makes one of the files that are no recording.
test_packages+=(zip)

# What each set brought onto a fresh Debian 12 (debootstrap's minbase, scripts/fresh-debian.sh),
# as apt-get said.
case "${1:-build}" in
  build) wanted=("${build_packages[@]}")
         fresh_size="about 250 packages: 200 MB to download, 820 MB on disk" ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}")
           fresh_size="about 250 packages: 200 MB to download, 830 MB on disk" ;;
  test) wanted=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}")
        fresh_size="about 660 packages: 510 MB to download, 2 GB on disk" ;;
  *) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "$0: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
source "$(dirname "$0")/logged.sh"
source "$(dirname "$0")/apt-progress.sh"
log="$(mktemp -t vardel-install-deps.XXXXXX.log)"
echo "Installing with apt-get: ${missing[*]}, and what they depend on ..." >&2
# apt-get says the exact figures once it has read the package lists.
[ ${#missing[@]} -eq ${#wanted[@]} ] && echo "  (on a fresh Debian 12 $fresh_size)" >&2
export DEBIAN_FRONTEND=noninteractive
logged "$log" "${sudo[@]}" apt-get update -q
apt_packages="?" apt_download="?" apt_fetched=0 apt_unpacked=0 apt_set_up=0
logged_progress "$log" apt_progress "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
rm -f "$log"
