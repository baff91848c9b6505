#!/usr/bin/env bash
# Fetches Debian's pcre3 source package, verifies it, applies Debian's security
# fixes and then ours (the steps are tools/debian-source.sh's) and builds PCRE
# as the static, position-independent, 8-bit library that zorvat links. It
# knows nothing of the target: a cross build passes its CMake toolchain file,
# and each toolchain gets a build and install folder of its own. A build whose
# own code carries instrumentation (the sanitizers, the fuzzer's coverage)
# passes the same compiler flags, in CC the same compiler, and a NAME of its
# own, so that PCRE's code is seen as the library's is; the configuration
# below stays the same for every build.
#
#   tools/pcre.sh [--toolchain FILE] [--name NAME] [--deps DIR] [--cflags FLAGS]
#
# Prints nothing on success beyond progress; the install prefix is
# DIR/pcre-NAME (DIR defaults to .deps in the repository, NAME to "native").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="$here/.deps"
name=native
toolchain=""
cflags=""
while [ $# -gt 0 ]; do
  case "$1" in
    --toolchain) toolchain=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --deps) deps=$2; shift 2 ;;
    --cflags) cflags=$2; shift 2 ;;
    *) echo "pcre.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

version=8.39
orig_sha256=b858099f82483031ee02092711689e7245586ada49e534a06e678b8ea9549e8b
# Security fixes only. PCRE6_compatible_API, pcre_info and pcreposix change the
# API (the last renames the POSIX functions we re-export); the rest concern the
# autotools build, documentation or JIT, which we do not build.
patches=(
  CVE-2017-6004.patch
  upstream-fix-for-cve-2017-7186-upstream-
  patch-from-mariadb-to-fix-stack-frame-si
  upstream-patch-fixing-cve-2020-14155.patch
)
# Our own, after Debian's: each file says why.
own_patches=("$here"/tools/patches/*.patch)

. "$here/tools/debian-source.sh"
# What the unpacked source and the build were made from: when this script or
# one of our patches changes, both are made again. The source is shared by
# every build; a build's own recipe adds its compiler and flags, so that a
# change of either makes that build again and leaves the others.
recipe=$(debian_source_recipe "$0" "${own_patches[@]}")
build_recipe=$(printf '%s\n' "$recipe" "CC=${CC:-}" "CFLAGS=$cflags" | sha256sum | cut -d' ' -f1)

source_dir="$deps/src/pcre-$version"
build_dir="$deps/build-pcre-$name"
prefix="$deps/pcre-$name"

unpack() {
  local args=(--package pcre3 --version "$version" --sha256 "$orig_sha256" --deps "$deps"
              --source-dir "$source_dir" --recipe "$recipe")
  local p
  for p in "${patches[@]}"; do args+=(--debian-patch "$p"); done
  for p in "${own_patches[@]}"; do args+=(--patch "$p"); done
  debian_source_prepare "${args[@]}"
}

build() {
  debian_source_is_current "$prefix" "$build_recipe" && return
  rm -rf "$build_dir" "$prefix"
  local args=(
    -S "$source_dir" -B "$build_dir"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DBUILD_SHARED_LIBS=OFF
    -DPCRE_BUILD_PCRE8=ON -DPCRE_BUILD_PCRE16=OFF -DPCRE_BUILD_PCRE32=OFF
    -DPCRE_SUPPORT_UTF=ON -DPCRE_SUPPORT_UNICODE_PROPERTIES=ON
    -DPCRE_SUPPORT_JIT=OFF -DPCRE_SUPPORT_PCREGREP_JIT=OFF
    -DPCRE_NEWLINE=LF -DPCRE_SUPPORT_BSR_ANYCRLF=OFF
    -DPCRE_LINK_SIZE=2
    -DPCRE_MATCH_LIMIT=10000000 -DPCRE_MATCH_LIMIT_RECURSION=10000000
    -DPCRE_PARENS_NEST_LIMIT=250 -DPCRE_POSIX_MALLOC_THRESHOLD=10
    -DPCRE_NO_RECURSE=OFF -DPCRE_REBUILD_CHARTABLES=OFF
    -DPCRE_BUILD_PCRECPP=OFF -DPCRE_BUILD_PCREGREP=OFF -DPCRE_BUILD_TESTS=ON
    -DPCRE_SUPPORT_LIBREADLINE=OFF -DPCRE_SUPPORT_LIBEDIT=OFF
    -DPCRE_SUPPORT_LIBZ=OFF -DPCRE_SUPPORT_LIBBZ2=OFF
    -DPCRE_SHOW_REPORT=OFF
    -Wno-dev
  )
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  # Our flags through CFLAGS, which CMake adds to the toolchain's own flags
  # (the ARM toolchain's processor flags); a CMAKE_C_FLAGS given here would
  # replace them. CMake's configure checks link with them too, which the
  # sanitizers' run-times need.
  CFLAGS="-DPCRE_STATIC${cflags:+ $cflags}" cmake "${args[@]}" >/dev/null
  cmake --build "$build_dir" --target pcre pcreposix -j "$(nproc)" >/dev/null
  cmake --install "$build_dir" >/dev/null 2>&1 || install_by_hand
  debian_source_mark "$prefix" "$build_recipe"
}

# The install target also wants pcretest, which a cross build may not run;
# what zorvat needs is the two archives and the headers.
install_by_hand() {
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build_dir"/libpcre*.a "$prefix/lib/"
  cp "$build_dir/pcre.h" "$source_dir/pcreposix.h" "$prefix/include/"
}

unpack
build
echo "$prefix"
