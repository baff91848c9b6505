#!/usr/bin/env bash
# Installs what building and testing zorvat need, from Debian's packages,
# when it is missing. Safe to run again: it installs nothing that is there.
set -euo pipefail

# binutils: nm reads the library's export table; libpcre3: the system PCRE that
# the binding test loads beside ours; locales: the French locale that PCRE's
# locale test needs. MinGW-w64 builds the two Windows DLLs (the POSIX-thread
# variants, whose libstdc++ has std::thread for the tests), and wine, 64-bit
# and 32-bit, runs their test suites. clang with its sanitizer run-times builds
# the fuzz target; valgrind checks the unload.
packages=(g++ cmake make patch bzip2 dpkg-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev binutils libpcre3 locales clang libclang-rt-14-dev valgrind
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine64 wine32:i386)
updated=0
apt_update() {
  [ "$updated" = 1 ] || apt-get update -qq
  updated=1
}

# tools/pcre.sh and tools/benchmark-mingw.sh fetch Debian source packages with
# apt-get source, which needs a deb-src entry; Debian images often ship
# without one. This is the one place that edits apt's sources: it adds an
# entry for this machine's own suite, unless fresh package lists show that
# one is there already.
has_sources() { apt-get source --print-uris pcre3 >/dev/null 2>&1; }
if ! has_sources; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: apt has no deb-src entry, which apt-get source needs (run as root to add one)" >&2
    exit 1
  fi
  apt_update
fi
if ! has_sources; then
  . /etc/os-release
  suite=${VERSION_CODENAME:?}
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
