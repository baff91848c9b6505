#!/usr/bin/env bash
# Fetches Debian's Google Benchmark source package, verifies it, applies
# Debian's patches (the steps are tools/debian-source.sh's) and builds it as a
# static library with a MinGW-w64 CMake toolchain file: Debian packages it for
# Linux only, and the benchmarks of the Windows DLLs need it built for Windows.
# Each toolchain gets a build and install folder of its own.
#
#   tools/benchmark-mingw.sh --toolchain FILE [--name NAME] [--deps DIR]
#
# The install prefix is DIR/benchmark-NAME (DIR defaults to .deps in the
# repository, NAME to the toolchain file's name without .cmake).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="$here/.deps"
name=""
toolchain=""
while [ $# -gt 0 ]; do
  case "$1" in
    --toolchain) toolchain=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --deps) deps=$2; shift 2 ;;
    *) echo "benchmark-mingw.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$toolchain" ] || { echo "benchmark-mingw.sh: --toolchain FILE is required" >&2; exit 2; }
[ -n "$name" ] || name=$(basename "$toolchain" .cmake)

version=1.7.1
orig_sha256=6430e4092653380d9dc4ccb45a1e2dc9259d581f4866dc0759713126056bc1d7

source_dir="$deps/src/benchmark-$version"
build_dir="$deps/build-benchmark-$name"
prefix="$deps/benchmark-$name"

. "$here/tools/debian-source.sh"
recipe=$(debian_source_recipe "$0")
debian_source_is_current "$prefix" "$recipe" && exit 0

# Debian's own patches, the first of which stops the version being read from
# git tags: inside our tree those would be zorvat's.
unpack() {
  debian_source_prepare --package benchmark --version "$version" --sha256 "$orig_sha256" \
    --deps "$deps" --source-dir "$source_dir" --recipe "$recipe" --debian-series
}

build() {
  rm -rf "$build_dir" "$prefix"
  mkdir -p "$build_dir"
  # GIT_VERSION as Debian's rules give it. Cross-compiled, the feature checks
  # only compile their probes and warn that they cannot run them; the warnings
  # go to the log, shown only when the configuration fails.
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGIT_VERSION="$version" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
    -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    >"$build_dir/configure.log" 2>&1 || { cat "$build_dir/configure.log" >&2; exit 1; }
  cmake --build "$build_dir" -j "$(nproc)" >/dev/null
  cmake --install "$build_dir" >/dev/null
  debian_source_mark "$prefix" "$recipe"
}

unpack
build
