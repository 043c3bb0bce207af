#!/usr/bin/env bash
# Configures and builds the project into build/.
#   scripts/build.sh          the programs; needs only the "build" packages of install-deps.sh
#   scripts/build.sh tests    the programs and their tests
# A build/ configured with the tests serves for the programs too. Everything in build/ is built
# with the flags of a Debian package (dpkg-buildflags, all its hardening included), so that what
# the tests try is what the package holds. The output of both steps is kept in
# build/configure.log and build/build.log and shown when a step fails; meanwhile the build shows
# how many of its steps are done.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh

case "${1:-programs}" in
  programs) tests=OFF ;;
  tests) tests=ON ;;
  *) echo "usage: $0 [programs|tests]" >&2; exit 2 ;;
esac

command -v dpkg-buildflags >/dev/null ||
  { echo "$0: needs dpkg-buildflags; install it with scripts/install-deps.sh build" >&2; exit 1; }
# bindnow is the one hardening feature Debian leaves out by default.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all${DEB_BUILD_MAINT_OPTIONS:+ $DEB_BUILD_MAINT_OPTIONS}"
cxx_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
linker_flags="$(dpkg-buildflags --get LDFLAGS)"

cached() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }
configured=""
if [ -f build/build.ninja ]; then
  configured="$(cached VARDEL_BUILD_TESTS)"
fi
[ "$configured" = ON ] && tests=ON
if [ "$configured" != "$tests" ] || [ "$(cached CMAKE_CXX_FLAGS)" != "$cxx_flags" ] ||
   [ "$(cached CMAKE_EXE_LINKER_FLAGS)" != "$linker_flags" ]; then
  echo "Configuring build/ ..." >&2
  logged build/configure.log cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARDEL_WERROR=ON -DVARDEL_BUILD_TESTS="$tests" \
    -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags"
fi

# Ninja starts each step's line with "[done/all]" (NINJA_STATUS).
ninja_progress() {
  [[ $1 =~ ^\[([0-9]+)/([0-9]+)\]\  ]] && progress="step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
  return 0
}
# How long the steps to do will take: a step took 3 seconds of one core on average with the
# tests, 1.2 without (g++ 12, measured on a whole build), and the cores are shared with whatever
# else runs (the load average). On 2 cores with a load of 11 to 12 that said 27 minutes for the
# 164 steps with the tests (24 measured) and 6 for the 79 of the programs (4 measured).
steps="$(ninja -C build -n | grep -c '^\[' || true)"
if [ "$steps" -gt 0 ]; then
  estimate="$(awk -v steps="$steps" -v per_step="$([ "$tests" = ON ] && echo 3 || echo 1.2)" \
                  -v cores="$(nproc)" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    minutes = steps * per_step * (load + cores) / (cores * cores) / 60
    if (minutes < 1) print "under a minute"; else printf "about %d minutes", minutes + 0.5 }')"
  echo "Building in build/: $steps step$([ "$steps" -eq 1 ] || echo s), $estimate on $(nproc) cores as busy as now ..." >&2
fi
NINJA_STATUS="[%f/%t] " logged_progress build/build.log ninja_progress cmake --build build -j "$(nproc)"
