#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh" --no-demo
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
