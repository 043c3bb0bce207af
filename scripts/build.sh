#!/usr/bin/env bash
# Configures and builds the project into build/.
#   scripts/build.sh          the programs; needs only the "build" packages of install-deps.sh
#   scripts/build.sh tests    the programs and their tests
# A build/ configured with the tests serves for the programs too. The output of both steps is
# kept in build/configure.log and build/build.log and shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh

case "${1:-programs}" in
  programs) tests=OFF ;;
  tests) tests=ON ;;
  *) echo "usage: $0 [programs|tests]" >&2; exit 2 ;;
esac

configured=""
if [ -f build/build.ninja ]; then
  configured="$(sed -n 's/^VARDEL_BUILD_TESTS:[A-Z]*=//p' build/CMakeCache.txt)"
fi
if [ -z "$configured" ] || { [ "$tests" = ON ] && [ "$configured" != ON ]; }; then
  echo "Configuring build/ ..." >&2
  logged build/configure.log cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARDEL_WERROR=ON -DVARDEL_BUILD_TESTS="$tests"
fi
echo "Building in build/ (the first time takes a few minutes) ..." >&2
logged build/build.log cmake --build build -j "$(nproc)"
