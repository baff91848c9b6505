# Sourced by the scripts that build a dependency from a Debian source
# package (tools/pcre.sh, tools/benchmark-mingw.sh): fetching, the pinned
# checksum, unpacking, patching, and the stamps that say what a folder in
# .deps was made from. Not run on its own.
#
#   . tools/debian-source.sh
#   debian_source_prepare --package P --version V --sha256 HASH --deps DIR
#       --source-dir DIR --recipe R [--debian-patch NAME]... [--debian-series]
#       [--patch FILE]...
#
# The tarballs are kept in DIR/download, so a source package is fetched
# once; apt-get source needs a deb-src entry, which tools/setup.sh adds.

# The one name of the stamp file: it holds the recipe a folder was made from.
debian_source_stamp=.zorvat-built

# The recipe: a hash of the given files and of this helper, so that a folder
# is made again when the script that made it, a patch, or the way it is
# unpacked and patched changes.
debian_source_recipe() {
  cat "$@" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1
}

# True when DIR was made from RECIPE.
debian_source_is_current() {  # DIR RECIPE
  [ "$(cat "$1/$debian_source_stamp" 2>/dev/null)" = "$2" ]
}

debian_source_mark() {  # DIR RECIPE
  echo "$2" > "$1/$debian_source_stamp"
}

debian_source_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Leaves the upstream tarball and Debian's tarball of PACKAGE in DOWNLOAD.
debian_source_fetch() {  # PACKAGE VERSION DOWNLOAD
  local package=$1 version=$2 download=$3
  mkdir -p "$download"
  if ls "$download/${package}_${version}".orig.tar.* "$download/${package}_${version}"-*.debian.tar.* \
    >/dev/null 2>&1; then
    return
  fi
  # Editing apt's sources needs root and belongs to the machine's set-up, not
  # to a build: only say what is missing.
  (cd "$download" && apt-get -o APT::Sandbox::User=root source --download-only "$package" >/dev/null) ||
    debian_source_fail "apt-get source $package failed: without a deb-src entry for Debian" \
      "it cannot find source packages; run tools/setup.sh as root to add one"
  ls "$download/${package}_${version}".orig.tar.* >/dev/null 2>&1 ||
    debian_source_fail "apt offers $package other than version $version (see $download)"
}

debian_source_prepare() {
  local package="" version="" sha256="" deps="" source_dir="" recipe="" series=0
  local debian_patches=() patches=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --package) package=$2; shift 2 ;;
      --version) version=$2; shift 2 ;;
      --sha256) sha256=$2; shift 2 ;;
      --deps) deps=$2; shift 2 ;;
      --source-dir) source_dir=$2; shift 2 ;;
      --recipe) recipe=$2; shift 2 ;;
      --debian-patch) debian_patches+=("$2"); shift 2 ;;
      --debian-series) series=1; shift ;;
      --patch) patches+=("$2"); shift 2 ;;
      *) debian_source_fail "debian_source_prepare: unknown argument $1" ;;
    esac
  done
  local download="$deps/download" debian_dir="$deps/src/$package-debian"

  debian_source_fetch "$package" "$version" "$download"
  debian_source_is_current "$source_dir" "$recipe" && return

  local orig
  orig=$(ls "$download/${package}_${version}".orig.tar.*)
  echo "$sha256  $orig" | sha256sum --check --quiet - ||
    debian_source_fail "$(basename "$orig") does not match the pinned SHA-256"
  rm -rf "$source_dir" "$debian_dir"
  mkdir -p "$source_dir" "$debian_dir"
  tar -xf "$orig" -C "$source_dir" --strip-components=1
  tar -xf "$download/${package}_${version}"-*.debian.tar.* -C "$debian_dir"

  if [ "$series" = 1 ]; then
    local line
    while read -r line; do
      case "$line" in '' | '#'*) continue ;; esac
      debian_patches+=("$line")
    done < "$debian_dir/debian/patches/series"
  fi
  local p
  for p in "${debian_patches[@]}"; do
    patch -d "$source_dir" -p1 --quiet < "$debian_dir/debian/patches/$p"
  done
  for p in "${patches[@]}"; do
    patch -d "$source_dir" -p1 --quiet < "$p"
  done
  debian_source_mark "$source_dir" "$recipe"
}
