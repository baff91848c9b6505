#!/usr/bin/env bash
# Fetches Debian's Google Benchmark source package, verifies it, applies
# Debian's patches and builds it as a static library with a MinGW-w64 CMake
# toolchain file: Debian packages it for Linux only, and the benchmarks of the
# Windows DLLs need it built for Windows. Each toolchain gets a build and
# install folder of its own.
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
orig="benchmark_${version}.orig.tar.gz"
orig_sha256=6430e4092653380d9dc4ccb45a1e2dc9259d581f4866dc0759713126056bc1d7

download="$deps/download"
source_dir="$deps/src/benchmark-$version"
build_dir="$deps/build-benchmark-$name"
prefix="$deps/benchmark-$name"

[ -f "$prefix/.zorvat-built" ] && exit 0

fetch() {
  mkdir -p "$download"
  if [ -f "$download/$orig" ] && ls "$download"/benchmark_${version}-*.debian.tar.* >/dev/null 2>&1; then
    return
  fi
  if ! apt-get source --print-uris benchmark 2>/dev/null | grep -q "$orig"; then
    echo "benchmark-mingw.sh: apt-get source cannot find benchmark $version;" \
      "run tools/pcre.sh once as root to add Debian's deb-src entries" >&2
    exit 1
  fi
  (cd "$download" && apt-get -o APT::Sandbox::User=root source --download-only benchmark >/dev/null)
}

unpack() {
  [ -f "$source_dir/.zorvat-patched" ] && return
  echo "$orig_sha256  $download/$orig" | sha256sum --check --quiet - || {
    echo "benchmark-mingw.sh: $orig does not match its checksum" >&2
    exit 1
  }
  rm -rf "$source_dir" "$deps/src/benchmark-debian"
  mkdir -p "$source_dir" "$deps/src/benchmark-debian"
  tar xzf "$download/$orig" -C "$source_dir" --strip-components=1
  tar xf "$download"/benchmark_${version}-*.debian.tar.* -C "$deps/src/benchmark-debian"
  # Debian's own patches, the first of which stops the version being read
  # from git tags: inside our tree those would be zorvat's.
  while read -r patch; do
    case "$patch" in ''|'#'*) continue ;; esac
    patch -d "$source_dir" -p1 --quiet < "$deps/src/benchmark-debian/debian/patches/$patch"
  done < "$deps/src/benchmark-debian/debian/patches/series"
  touch "$source_dir/.zorvat-patched"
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
  touch "$prefix/.zorvat-built"
}

fetch
unpack
build
