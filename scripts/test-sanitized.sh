#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test there: the end-to-end tests then run the sanitized vardel. Any report fails the test
# that caused it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/logged.sh"
"$root/scripts/install-deps.sh" test
if [ ! -f "$root/build-asan/build.ninja" ]; then
  logged "$root/build-asan/configure.log" \
    cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_SANITIZE=ON
fi
echo "Building with the sanitizers in build-asan/ ..." >&2
logged_build "$root/build-asan"
cd "$root/build-asan"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0"
# ctest's summary names the tests it skipped; the reasons follow it.
status=0
ctest --output-on-failure -j "$(usable_cores)" --output-junit "$PWD/Testing/junit.xml" || status=$?
"$root/scripts/skipped-tests.sh" Testing/junit.xml
exit "$status"
