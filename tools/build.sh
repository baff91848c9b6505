#!/usr/bin/env bash
# Builds libzorvat.so (fetching and building PCRE on first use) into build/,
# then runs a short demo match through the library's exported functions.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)"
if [ "${1:-}" != "--no-demo" ]; then
  "$here/tools/demo.sh"
fi
