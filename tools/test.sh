#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the ARM build under qemu,
# both Windows builds under wine, the suite under the sanitizers and valgrind,
# a bounded fuzzing run (ZORVAT_FUZZ_SECONDS, 60 by default), and last the
# native suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh" --no-demo
for dir in build-armv7 build-win32 build-win64; do
  ctest --test-dir "$here/$dir" --output-on-failure -j "$(nproc)"
done
"$here/tools/sanitize.sh"
"$here/tools/fuzz.sh" "${ZORVAT_FUZZ_SECONDS:-60}"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
