#!/usr/bin/env bash
# The main job: builds vardel and converts the recordings given (by default the bundled sample,
# samples/demo.264, into samples/demo.mp4). Options are vardel's own; see --help. Needs nothing
# but the "build" packages, which it installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
"$root/scripts/build.sh"
if [ $# -eq 0 ]; then
  set -- "$root/samples/demo.264"
fi
exec "$root/build/vardel" "$@"
