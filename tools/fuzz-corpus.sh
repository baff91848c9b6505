#!/usr/bin/env bash
# Seeds for the fuzz target from PCRE's own test data: each /pattern/ of
# testinput1 to 16 with the first subject line after it, as PATTERN \0 SUBJECT \0.
#   tools/fuzz-corpus.sh PCRE_SOURCE_DIR OUT_DIR
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"
n=0
for input in "$src"/testdata/testinput{1,2,4,5,6,7,8,9,10,11,13,14,15,16}; do
  [ -f "$input" ] || continue
  awk -v out="$out" -v base="$(basename "$input")" '
    function flush() {
      if (pattern != "") {
        file = sprintf("%s/%s-%05d", out, base, count++)
        printf "%s%c%s%c", pattern, 0, subject, 0 > file
        close(file)
      }
      pattern = ""; subject = ""; want = 0
    }
    /^\/.*\/[a-zA-Z0-9<>=+-]*$/ {
      flush()
      p = $0; sub(/^\//, "", p); sub(/\/[^\/]*$/, "", p)
      pattern = p; want = 1; next
    }
    want == 1 && /^    [^\\]/ { s = $0; sub(/^ +/, "", s); subject = s; want = 0; next }
    END { flush() }
  ' "$input"
done
ls "$out" | wc -l
