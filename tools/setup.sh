#!/usr/bin/env bash
# Installs what building and testing zorvat need, from Debian's packages,
# when it is missing. Safe to run again: it installs nothing that is there.
set -euo pipefail

packages=(g++ cmake make patch bzip2 dpkg-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev)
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
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
