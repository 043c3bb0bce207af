#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cores.sh"
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" tests
cd "$root/build"
# ctest's summary names the tests it skipped; the reasons follow it.
status=0
ctest --output-on-failure -j "$(usable_cores)" --output-junit "$PWD/Testing/junit.xml" || status=$?
"$root/scripts/skipped-tests.sh" Testing/junit.xml
exit "$status"
