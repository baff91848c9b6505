#!/usr/bin/env bash
# Seeds for the fuzz target, as PATTERN \0 SUBJECT \0 CONTROL:
# - from PCRE's own test data: each /pattern/ of testinput1 to 16 with the
#   first subject line after it, compiled and matched by both engines;
# - the inputs that once took the process down or held it: chains of groups
#   each calling the one before (plain, behind a lookbehind, and called
#   under a quantifier), which every recursive walk of the compiler, the
#   study and both matchers follows to its end; bounded repeats of groups
#   that can match empty, which the compiler writes as nested copies; a DFA
#   match whose work grows with the square of a long subject. Each comes
#   twice, once on either of the target's stacks.
# CONTROL makes the calls named below.
#   tools/fuzz-corpus.sh PCRE_SOURCE_DIR OUT_DIR
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"

# A step's row in tests/support/entry_points.h, counted as the fuzz target
# counts its rows: the table without the compiles, but for the owned one.
table="$(cd "$(dirname "$0")/.." && pwd)/tests/support/entry_points.h"
row_of() {  # NAME
  local row
  row=$(grep -o '{"zorvat_[a-z0-9_]*", kind::[a-z_]*' "$table" |
    sed 's/{"\([^"]*\)", kind::\(.*\)/\1 \2/' |
    awk -v want="$1" '$2 != "create" || $1 == "zorvat_create_owned" {
      if ($1 == want) { print n + 0; exit } n++ }')
  [ -n "$row" ] || { echo "fuzz-corpus.sh: no row $1 in $table" >&2; exit 1; }
  echo "$row"
}
exec_call=$(row_of zorvat_exec)
dfa_call=$(row_of zorvat_dfa_exec)

# CONTROL for calls on the first handle, one per ROW, each with offset 0,
# flags and options 0, capture index 0, the default ovector and workspace
# and real outputs. FuzzedDataProvider takes numbers from the end of its
# data, one byte per byte of their range, so the bytes are listed in the
# order the target reads them and written last first. A range that spans 32
# bits reads 128 0 0 0 as 0.
control() {  # ROW...
  local bytes=(
    1           # the name "n"
    0           # no replacement pieces
    128 0 0 0   # compile options 0
    0           # compile flags 0
    1 1 1       # three handles made with zorvat_create
    $#          # the number of steps
  )
  local row
  for row in "$@"; do
    bytes+=(
      2 0          # the first handle
      1 0          # an error cluster without error, code 0
      0 128 0 0 0  # start offset 0
      128 0 0 0    # flags 0
      128 0 0 0    # options 0
      2            # capture index 0
      0 0          # ovector and workspace counts 0: the defaults
      0            # the largest count of replacements: -1
      0            # not_empty 0
      1            # outputs given
      1            # the subject given
      "$row"
    )
  done
  local i text=""
  for ((i = ${#bytes[@]} - 1; i >= 0; i--)); do text+=$(printf '\\%03o' "${bytes[i]}"); done
  printf '%b' "$text"
}

# The low bit of the input's FNV-1a hash picks the target's stack (1: the
# small thread).
stack_bit() {  # FILE
  local hash=2166136261 byte
  for byte in $(od -An -v -tu1 "$1"); do hash=$((((hash ^ byte) * 16777619) & 0xFFFFFFFF)); done
  echo $((hash & 1))
}

# Writes NAME-main and NAME-small: a byte that no call reads, just before
# CONTROL, is chosen so that each runs on its stack.
seed() {  # NAME PATTERN SUBJECT ENTRY...
  local name=$1 pattern=$2 subject=$3
  shift 3
  local stack want pad
  for stack in main small; do
    want=0
    [ "$stack" = small ] && want=1
    for ((pad = 0; pad < 256; pad++)); do
      {
        printf '%s\0%s\0' "$pattern" "$subject"
        printf '%b' "$(printf '\\%03o' "$pad")"
        control "$@"
      } > "$out/$name-$stack"
      [ "$(stack_bit "$out/$name-$stack")" = "$want" ] && break
    done
  done
}

# (a)((?1))((?2))...: group k calls group k-1.
chain() {  # N
  local k groups="(a)"
  for ((k = 1; k < $1; k++)); do groups+="((?$k))"; done
  printf '%s' "$groups"
}

repeat() {  # TEXT COUNT
  local k text=""
  for ((k = 0; k < $2; k++)); do text+=$1; done
  printf '%s' "$text"
}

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

# One CONTROL for them all: without one the target would compile with
# options that PCRE refuses and make no call.
control_file=$(mktemp)
trap 'rm -f "$control_file"' EXIT
control $exec_call $dfa_call > "$control_file"
for file in "$out"/testinput*; do cat "$control_file" >> "$file"; done

for n in 50 500 1000 3000; do
  groups=$(chain "$n")
  seed "chain-define-$n" "(?(DEFINE)$groups)(?$n)" a $exec_call $dfa_call
  seed "chain-lookbehind-$n" "(?(DEFINE)$groups)(?<=(?$n))b" ab $exec_call $dfa_call
done
# Under a quantifier the chain is matched along the subject: a subject that
# fails near its middle makes the backtracking matcher retry every call of
# the chain, each retry copying the captures of every group.
for n in 50 100; do
  seed "chain-quantified-$n" "$(chain "$n")(?:(?$n))*" "$(repeat a $((n + 2)))" $exec_call $dfa_call
done
# A bounded repeat of a group that can match empty is written as nested
# copies: (){0,1999}? is as deep for the study's walks as a long chain.
for n in 1000 3000; do
  seed "nested-repeat-empty-$n" "(){0,$n}?b" b $exec_call $dfa_call
  seed "nested-repeat-optional-$n" "(?:a?){0,$n}b" ab $exec_call $dfa_call
done
for kib in 1 4 16; do
  seed "dfa-square-$kib-KiB" '(a|b)*c' "$(repeat ab $((kib * 512)))" $dfa_call
done
ls "$out" | wc -l
