#!/usr/bin/env bash
# Fetches Debian's pcre3 source package, verifies it, applies Debian's security
# fixes and builds PCRE as the static, position-independent, 8-bit library that
# zorvat links. It knows nothing of the target: a cross build passes its CMake
# toolchain file, and each toolchain gets a build and install folder of its own.
#
#   tools/pcre.sh [--toolchain FILE] [--name NAME] [--deps DIR]
#
# Prints nothing on success beyond progress; the install prefix is
# DIR/pcre-NAME (DIR defaults to .deps in the repository, NAME to "native").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps="$here/.deps"
name=native
toolchain=""
while [ $# -gt 0 ]; do
  case "$1" in
    --toolchain) toolchain=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --deps) deps=$2; shift 2 ;;
    *) echo "pcre.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

version=8.39
orig="pcre3_${version}.orig.tar.bz2"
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

# What the unpacked source and the build were made from: when this script or
# one of our patches changes, both are made again.
recipe=$(cat "$0" "${own_patches[@]}" | sha256sum | cut -d' ' -f1)

download="$deps/download"
source_dir="$deps/src/pcre-$version"
build_dir="$deps/build-pcre-$name"
prefix="$deps/pcre-$name"

fetch() {
  mkdir -p "$download"
  if [ -f "$download/$orig" ] && ls "$download"/pcre3_${version}-*.debian.tar.* >/dev/null 2>&1; then
    return
  fi
  if ! apt-get source --print-uris pcre3 >/dev/null 2>&1 || \
     ! apt-get source --print-uris pcre3 2>/dev/null | grep -q "$orig"; then
    add_deb_src
  fi
  (cd "$download" && apt-get -o APT::Sandbox::User=root source --download-only pcre3 >/dev/null)
}

# Debian images often ship without source entries; add one for this machine's
# own suite so that apt-get source can find pcre3.
add_deb_src() {
  [ "$(id -u)" = 0 ] || { echo "pcre.sh: need root to add a deb-src entry (or run once as root)" >&2; exit 1; }
  . /etc/os-release
  local suite=${VERSION_CODENAME:?}
  cat > /etc/apt/sources.list.d/zorvat-deb-src.sources <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq
}

unpack() {
  [ "$(cat "$source_dir/.zorvat-patched" 2>/dev/null)" = "$recipe" ] && return
  echo "$orig_sha256  $download/$orig" | sha256sum --check --quiet - || {
    echo "pcre.sh: $orig does not match the pinned SHA-256" >&2; exit 1; }
  rm -rf "$source_dir" "$deps/src/debian"
  mkdir -p "$deps/src"
  tar -xjf "$download/$orig" -C "$deps/src"
  tar -xf "$download"/pcre3_${version}-*.debian.tar.* -C "$deps/src"
  for p in "${patches[@]}"; do
    patch -d "$source_dir" -p1 --quiet < "$deps/src/debian/patches/$p"
  done
  for p in "${own_patches[@]}"; do
    patch -d "$source_dir" -p1 --quiet < "$p"
  done
  echo "$recipe" > "$source_dir/.zorvat-patched"
}

build() {
  [ "$(cat "$prefix/.zorvat-built" 2>/dev/null)" = "$recipe" ] && return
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
  # Our flag through CFLAGS, which CMake adds to the toolchain's own flags
  # (the ARM toolchain's processor flags); a CMAKE_C_FLAGS given here would
  # replace them.
  CFLAGS="-DPCRE_STATIC" cmake "${args[@]}" >/dev/null
  cmake --build "$build_dir" --target pcre pcreposix -j "$(nproc)" >/dev/null
  cmake --install "$build_dir" >/dev/null 2>&1 || install_by_hand
  echo "$recipe" > "$prefix/.zorvat-built"
}

# The install target also wants pcretest, which a cross build may not run;
# what zorvat needs is the two archives and the headers.
install_by_hand() {
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build_dir"/libpcre*.a "$prefix/lib/"
  cp "$build_dir/pcre.h" "$source_dir/pcreposix.h" "$prefix/include/"
}

fetch
unpack
build
echo "$prefix"
