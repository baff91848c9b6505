#!/usr/bin/env bash
# Builds the fuzz target with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs it for a bounded time over a corpus seeded from PCRE's
# test data and from inputs that once crashed or held the process
# (tools/fuzz-corpus.sh). Any crash, leak, sanitizer report or time-out
# fails. PCRE is built with the same flags (in .deps/pcre-fuzz): its
# over-reads are caught and its branches guide the fuzzer as the library's do.
#   tools/fuzz.sh [SECONDS]     (default 60)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
echo "== libFuzzer: the exported functions for ${seconds} s"
build="$here/build-fuzz"
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -g -O1"
# PCRE's edges and counters guide the fuzzer; the comparisons of its matchers,
# traced, made every matching step cost four times more (a backtracking
# match that ends at the match limit took 5 s instead of 1.3) and halved the
# inputs run, and the 60 s run reached fewer edges than without them.
pcre_flags="-fno-sanitize-coverage=trace-cmp"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DZORVAT_BUILD_TESTS=OFF -DZORVAT_BUILD_FUZZ=ON -DZORVAT_UNITY_CHECK=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DZORVAT_PCRE_FLAVOUR=fuzz -DZORVAT_PCRE_CFLAGS="$flags $pcre_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_api > "$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }
seeds="$build/seeds"
rm -rf "$seeds"
"$here/tools/fuzz-corpus.sh" "$here/.deps/src/pcre-8.39" "$seeds" >/dev/null
mkdir -p "$build/corpus"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$build/fuzz.log"
# A fixed seed makes the bounded run in the test command repeatable. The
# time-out per input makes a match that does not end a finding: no input of
# the run takes a second here, a backtracking match that ends at the match
# limit takes 1.3 s and a DFA match that ends at the library's work bound
# 0.4 s, where a DFA match whose work grows with the square of its subject
# would take 5.4 s over 8 kB and 21 s over 16 kB.
timeout=5
if ! "$build/tests/fuzz/fuzz_api" -seed=1 -max_total_time="$seconds" -timeout=$timeout -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$build/" "$build/corpus" "$seeds" > "$log" 2>&1; then
  tail -n 80 "$log"
  echo "fuzz: failed; the input is in $build/crash-* (or leak-*, timeout-*)" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log"
