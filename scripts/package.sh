#!/usr/bin/env bash
# Builds the Debian package of vardel and vardel-gui from build/ and prints its path,
# build/vardel_<version>_<architecture>.deb; build/ is compiled with the flags of Debian's own
# packages (scripts/build.sh), and CI checks the package with lintian. Install it with
#   sudo apt-get install ./build/vardel_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/logged.sh"
"$root/scripts/install-deps.sh" package
"$root/scripts/build.sh"
cd "$root/build"
logged package.log cpack -G DEB
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' package.log
