#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for FUZZ_SECONDS (default 60), two at a time, from seeds made
# of the test fixtures and the inputs under tests/fixtures/fuzz/. New inputs gather in
# build-fuzz/corpus/<target>/; an input that fails a target is kept in
# build-fuzz/findings/<target>/ and fails the run: add it to tests/fixtures/fuzz/<target>/ once
# the fault is mended. Prints per target the inputs tried, their speed and the corpus size.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="$root/build-fuzz"
source "$root/scripts/logged.sh"
"$root/scripts/install-deps.sh" test
if [ ! -f "$build/build.ninja" ]; then
  logged "$build/configure.log" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVARDEL_FUZZ=ON
fi
echo "Building the fuzz targets in build-fuzz/ ..." >&2
logged_build "$build" vardel_fuzz
rm -rf "$build/seeds"
"$build/make-fuzz-seeds" "$build/seeds"

targets=(record-loop nal-scan sps-parse adts-split)

fuzz() {
  local target="$1"
  local extra=()
  [ "$target" = record-loop ] && extra=(-dict="$root/fuzz/recording.dict" -max_len=65536)
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  local fixtures=()
  [ -d "$root/tests/fixtures/fuzz/$target" ] && fixtures=("$root/tests/fixtures/fuzz/$target")
  # -timeout: an input that takes longer is a hang; -rss_limit_mb: one that needs more, a leak
  # or an unbounded allocation. Both count as failures, like a crash.
  "$build/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target/" "${extra[@]}" \
    "$build/corpus/$target" "$build/seeds/$target" "${fixtures[@]}" \
    >"$build/fuzz-$target.log" 2>&1
}

summary() {
  local target="$1" log="$build/fuzz-$1.log"
  local runs speed corpus
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  corpus="$(find "$build/corpus/$target" -type f | wc -l)"
  echo "fuzz-$target: ${runs:-?} inputs in ${seconds} s (${speed:-?}/s), corpus of ${corpus} inputs"
}

failures=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    fuzz "$target" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    target="${targets[i + k]}"
    if ! wait "${pids[k]}"; then
      failures=$((failures + 1))
      echo "fuzz-$target FAILED; its log:" >&2
      tail -n 60 "$build/fuzz-$target.log" >&2
    fi
  done
done
for target in "${targets[@]}"; do summary "$target"; done
echo "fuzzing: $((${#targets[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
