#!/usr/bin/env bash
# A first match through the exported functions.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$here/build/zorvat-try" ]; then
  "$here/build/zorvat-try" '(\d+)-(\d+)' 'order 12-345 shipped'
else
  echo "built: $here/build/libzorvat.so"
fi
for dir in build build-armv7; do
  if [ -f "$here/$dir/libzorvat.so" ]; then
    echo "built: $here/$dir/libzorvat.so and $(ls "$here/$dir"/zorvat-linux-*.tar.gz)"
  fi
done
for dir in build-win32 build-win64; do
  if [ -f "$here/$dir/zorvat.dll" ]; then
    echo "built: $here/$dir/zorvat.dll and $(ls "$here/$dir"/zorvat-win*.zip)"
  fi
done
