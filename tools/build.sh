#!/usr/bin/env bash
# Builds the libraries (fetching and building PCRE on first use): libzorvat.so
# for x86_64 Linux into build/ and for NI Linux Real-Time on ARMv7 into
# build-armv7/, with their tar.gz archives, and zorvat.dll for 32-bit and
# 64-bit Windows, with their zip archives, into build-win32/ and build-win64/.
# Then runs a short demo match through the Linux library's exported functions.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j "$(nproc)"
for target in armv7:arm-linux-gnueabi win32:i686-w64-mingw32 win64:x86_64-w64-mingw32; do
  dir=${target%%:*} toolchain=${target#*:}
  cmake -S "$here" -B "$here/build-$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/$toolchain.cmake" >/dev/null
  cmake --build "$here/build-$dir" -j "$(nproc)"
done
if [ "${1:-}" != "--no-demo" ]; then
  "$here/tools/demo.sh"
fi
