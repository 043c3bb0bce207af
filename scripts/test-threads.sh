#!/usr/bin/env bash
# Builds the unit tests and the in-process end-to-end tests with ThreadSanitizer into build-tsan/
# (clang) and runs those that use the AAC encoder thread, and vardel converting recordings side by
# side (-j). Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cores.sh"
"$root/scripts/install-deps.sh" test
if [ ! -f "$root/build-tsan/build.ninja" ]; then
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVARDEL_TSAN=ON >/dev/null
fi
cmake --build "$root/build-tsan" -j "$(usable_cores)" --target vardel_unit_tests vardel_e2e_tests
cd "$root/build-tsan"
export TSAN_OPTIONS="${TSAN_OPTIONS:-}:halt_on_error=1:exitcode=66"
./tests/vardel_unit_tests --gtest_filter='*AacEncoderThread*:*AacTranscoder*:*Muxer*:*ConvertRecording*'
./tests/vardel_e2e_tests --gtest_filter='*Audio*:*AacCopy*:Counts/JobsTest.*:JobsAndPipes.*'
