#!/usr/bin/env bash
# Builds everything and runs the whole test suite: natively, then the two
# Windows builds under wine, then the suite under the sanitizers and valgrind,
# then a bounded fuzzing run (ZORVAT_FUZZ_SECONDS, 60 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh" --no-demo
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
for dir in build-win32 build-win64; do
  ctest --test-dir "$here/$dir" --output-on-failure -j "$(nproc)"
done
"$here/tools/sanitize.sh"
"$here/tools/fuzz.sh" "${ZORVAT_FUZZ_SECONDS:-60}"
