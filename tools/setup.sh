#!/usr/bin/env bash
# Installs what building and testing zorvat need, from Debian's packages,
# when it is missing. Safe to run again: it installs nothing that is there.
set -euo pipefail

# binutils: nm reads the library's export table; libpcre3: the system PCRE that
# the binding test loads beside ours; locales: the French locale that PCRE's
# locale test needs. MinGW-w64 builds the two Windows DLLs (the POSIX-thread
# variants, whose libstdc++ has std::thread for the tests), and wine, 64-bit
# and 32-bit, runs their test suites. The arm-linux-gnueabi cross compiler
# (with its C library, which is also the root qemu runs ARM programs in)
# builds the NI Linux Real-Time library, and qemu-user's qemu-arm runs its
# test suite. clang with its sanitizer run-times builds the fuzz target;
# valgrind checks the unload.
packages=(g++ cmake make patch bzip2 dpkg-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev binutils libpcre3 locales clang libclang-rt-14-dev valgrind
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine64 wine32:i386
          g++-arm-linux-gnueabi qemu-user)
updated=0
apt_update() {
  [ "$updated" = 1 ] || apt-get update -qq
  updated=1
}

# tools/pcre.sh and tools/benchmark-mingw.sh fetch Debian source packages with
# apt-get source, which needs a deb-src entry; Debian images often ship
# without one. This is the one place that edits apt's sources: it adds
# source entries for the machine's own package sources, unless fresh package
# lists show that there are some already.
has_sources() { apt-get source --print-uris pcre3 >/dev/null 2>&1; }
if ! has_sources; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: apt has no deb-src entry, which apt-get source needs (run as root to add one)" >&2
    exit 1
  fi
  apt_update
fi
if ! has_sources; then
  # The machine's own package sources, as source entries: the same archives
  # and mirrors, whichever they are.
  rm -f /etc/apt/sources.list.d/zorvat-deb-src.sources /etc/apt/sources.list.d/zorvat-deb-src.list
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -v '^#' "$f" | sed 's/^Types: deb$/Types: deb-src/'
    echo
  done > /tmp/zorvat-deb-src.sources
  if grep -q '^Types: deb-src' /tmp/zorvat-deb-src.sources; then
    mv /tmp/zorvat-deb-src.sources /etc/apt/sources.list.d/zorvat-deb-src.sources
  else
    rm -f /tmp/zorvat-deb-src.sources
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/zorvat-deb-src.list
  fi
  updated=0
  apt_update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    updated=0
  fi
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# PCRE's locale test (RunTest 3) uses the ISO-8859-1 French locale under the
# name fr_FR.
if ! locale -a 2>/dev/null | grep -qx fr_FR; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: the fr_FR locale is missing (run as root, or generate it)" >&2
    exit 1
  fi
  localedef -i fr_FR -f ISO-8859-1 fr_FR
fi
