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

# How long the steps to do will take: a step took 1.5 seconds of one core's time on average with
# the tests, 0.7 without (g++ 12, measured on whole builds). The build runs a job per usable core
# (at most one per step); of the CPUs it may run on it gets those that other processes leave
# free, or at least its fair share of them beside those processes. What runs on other CPUs (the
# machine's load average counts it) does not slow it. For the 216 steps with the tests that said
# 3 minutes on 2 idle cores (2:47 taken), 5 on 2 that two other processes kept busy (5:50), 3
# under a cgroup quota of 2 cores (2:43) and under a minute on 15 (0:33); for the 100 of the
# programs, under a minute on 2 idle cores (0:36) and about a minute on 2 busy ones (1:16).
steps="$(ninja -C build -n | grep -c '^\[' || true)"
if [ "$steps" -gt 0 ]; then
  cores="$(usable_cores)"
  estimate="$(awk -v steps="$steps" -v per_step="$([ "$tests" = ON ] && echo 1.5 || echo 0.7)" \
                  -v jobs="$cores" -v cpus="$(affinity_cores)" -v busy="$(busy_cores)" 'BEGIN {
    if (jobs > steps) jobs = steps
    share = jobs * cpus / (jobs + busy)
    rate = cpus - busy > share ? cpus - busy : share
    if (rate > jobs) rate = jobs
    minutes = steps * per_step / rate / 60
    if (minutes < 1) print "under a minute"
    else if (minutes < 1.5) print "about a minute"
    else printf "about %d minutes", minutes + 0.5 }')"
  echo "Building in build/: $steps step$([ "$steps" -eq 1 ] || echo s), $estimate on $cores cores as busy as now ..." >&2
fi
logged_build build
